import { CardRow } from './widgets';
import { updateNotes, updateRowView } from './update';
import { fireAndForget, UPDATE_HOST, type App, type UpdateView } from './shared';

export const UPDATE_NOTES = updateNotes(UPDATE_HOST);


export function UpdateRow({ app, update }: { app: App; update: UpdateView }) {
  const row = updateRowView(update, UPDATE_NOTES);
  const act = () => fireAndForget(row.action === 'install' ? app.installUpdate() : app.checkForUpdate());
  return (
    <CardRow label={row.label} note={row.note}>
      {(ids) => (
        <button
          type="button"
          className={row.primary ? 'button is-primary' : 'button'}
          disabled={row.disabled}
          aria-describedby={ids.both}
          onClick={act}
        >
          {row.button}
        </button>
      )}
    </CardRow>
  );
}
