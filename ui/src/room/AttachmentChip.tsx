import { texts } from '../texts';
import { chipName, isPicture, projectFileUrl } from './attachments';

/** One attached file: a thumbnail for pictures, else a page icon, and its name. */
export function AttachmentChip({
  path,
  fsBase,
  team,
  composer = false,
  onOpen,
  onRemove,
}: {
  path: string;
  fsBase: string;
  team: string;
  composer?: boolean;
  onOpen?: () => void;
  onRemove?: () => void;
}) {
  return (
    <span class={`attachment${onOpen ? ' clickable' : ''}`} data-testid="attachment-chip" title={path} onClick={onOpen}>
      {isPicture(path, composer) && fsBase ? <img src={projectFileUrl(fsBase, team, path)} alt="" /> : <span>{texts.fileChip}</span>}
      <span class="name">{chipName(path)}</span>
      {onRemove && (
        <button
          class="link"
          title={texts.removeAttachment}
          onClick={(event) => {
            event.stopPropagation();
            onRemove();
          }}
        >
          {texts.close}
        </button>
      )}
    </span>
  );
}
