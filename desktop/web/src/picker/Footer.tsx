// The band under the grid: the selected emoji's details, or a hint when nothing is selected.
import type { EnterCopies } from '../shell/types';
import { codepointText, itemNames } from '../lib/emoji';
import { Hint, RadioButtons, TONE_HANDS, TONE_OPTIONS } from '../widgets';
import type { PickerItem } from './model';

export interface FooterProps {
  /** Nothing to show yet and no way to suggest: the footer invites to add a key. */
  invite: boolean;
  onAddKey: () => void;
  selected: PickerItem | null;
  /** The selected item as it is copied, in the skin tone. */
  spelling: string;
  copied: string | null;
  query: string;
  enterCopies: EnterCopies;
  tone: number;
  tonesOpen: boolean;
  onToggleTones: () => void;
  onTone: (index: number) => void;
}

export function Footer({ invite, onAddKey, selected, spelling, copied, query, ...detail }: FooterProps) {
  if (invite)
    return (
      <div className="picker-foot">
        <button type="button" className="link" onClick={onAddKey}>
          Add an API key for suggestions
        </button>
        <span className="space" />
        <Hint keys={['Enter']} label="Copy" />
        <FontSample />
      </div>
    );
  if (selected && spelling !== '') return <Detail item={selected} spelling={spelling} copied={copied} {...detail} />;
  return (
    <div className="picker-foot">
      <span className="muted">{copied !== null ? `Copied ${copied}` : 'Nothing selected'}</span>
      <span className="space" />
      <Hint keys={['Esc']} label={query === '' ? 'Close' : 'Clear'} />
    </div>
  );
}

/**
 * The detail band's type faces, laid out unseen while the invitation stands in its place:
 * otherwise the first letter typed would look up each of its fonts (an emoji font at two
 * sizes, the code font) while it lays out its matches, tens of milliseconds on a desktop with
 * many fonts.
 */
function FontSample() {
  return (
    <span className="font-sample" aria-hidden="true">
      <span className="detail-glyph">{TONE_HANDS[0]}</span>
      <span className="detail-name">a</span>
      <span className="detail-codes">
        <code>U+</code>
      </span>
      <span className="tone-button">{TONE_HANDS[0]}</span>
    </span>
  );
}

interface DetailProps {
  item: PickerItem;
  spelling: string;
  copied: string | null;
  enterCopies: EnterCopies;
  tone: number;
  tonesOpen: boolean;
  onToggleTones: () => void;
  onTone: (index: number) => void;
}

function Detail({ item, spelling, copied, enterCopies, tone, tonesOpen, onToggleTones, onTone }: DetailProps) {
  const combo = item.parts.length > 1;
  const shortcodes = item.parts.every((p) => p.s.length > 0) ? item.parts.map((p) => `:${p.s[0]}:`).join('') : null;
  const enterLabel = enterCopies === 'emoji' ? 'Emoji' : 'Code';
  const otherLabel = enterCopies === 'emoji' ? 'Code' : 'Emoji';
  return (
    <div className="picker-detail">
      <span className={combo ? 'detail-glyph is-combo' : 'detail-glyph'}>{spelling}</span>
      <div className="detail-text">
        <div className="detail-name">{copied !== null ? `Copied ${copied}` : itemNames(item)}</div>
        <div className="detail-codes">
          {shortcodes !== null && <code>{shortcodes}</code>}
          {!combo && <code>{codepointText(spelling)}</code>}
        </div>
      </div>
      <div className="detail-keys">
        <Hint keys={['Enter']} label={enterLabel} />
        <Hint keys={['Super', 'Enter']} label={otherLabel} />
      </div>
      <button
        type="button"
        className="tone-button"
        aria-label="Skin tone"
        title="Skin tone"
        aria-expanded={tonesOpen}
        onClick={onToggleTones}
      >
        {TONE_HANDS[tone] ?? TONE_HANDS[0]}
      </button>
      {tonesOpen && <RadioButtons className="tones" label="Skin tone" value={tone} options={TONE_OPTIONS} onChange={onTone} />}
    </div>
  );
}
