// The group tabs under the grid: each scrolls its group to the top and selects its first emoji.
import { memo, type ComponentProps, type RefObject } from 'react';
import type { Catalog } from '../shell/types';
import { Icon } from '../widgets';
import { GROUP_ICONS } from './model';

interface TabsProps {
  catalog: Catalog;
  hasFrequent: boolean;
  grid: RefObject<HTMLDivElement | null>;
  away: boolean;
  onShow: (sectionId: string) => void;
}

export const Tabs = memo(function Tabs({ catalog, hasFrequent, grid, away, onShow }: TabsProps) {
  // The section's own title leads it, so it goes to the very top: with the grid's
  // title inset the previous group's title would stand above it.
  const show = (id: string) => {
    const section = grid.current?.querySelector<HTMLElement>(`#${id}`);
    if (section && grid.current) grid.current.scrollTop = section.offsetTop;
    onShow(id);
  };
  return (
    <nav className="picker-tabs" aria-label="Groups" hidden={away}>
      {hasFrequent && <GroupTab label="Frequently used" icon="clock" onClick={() => show('frequent')} />}
      {catalog.groups.map((group) => (
        <GroupTab
          key={group.id}
          label={group.name}
          icon={GROUP_ICONS[group.id as keyof typeof GROUP_ICONS] ?? 'symbols'}
          onClick={() => show(`group-${group.id}`)}
        />
      ))}
    </nav>
  );
});

function GroupTab({ label, icon, onClick }: { label: string; icon: ComponentProps<typeof Icon>['name']; onClick: () => void }) {
  return (
    <button type="button" className="picker-tab" tabIndex={-1} aria-label={label} title={label} onClick={onClick}>
      <Icon name={icon} />
    </button>
  );
}
