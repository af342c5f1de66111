import type { Api } from '../api';

const imageNames = /\.(png|jpe?g|gif|webp|svg|bmp)$/i;
const composerImageNames = /\.(png|jpe?g|gif|webp|svg|bmp|heic)$/i;

/** Whether an attachment shows as a thumbnail; the composer also shows .heic pictures. */
export function isPicture(path: string, composer = false): boolean {
  return (composer ? composerImageNames : imageNames).test(path);
}

/** The name a chip shows: the last path segment without the stored name's time prefix. */
export function chipName(path: string): string {
  const last = path.split('/').pop() ?? path;
  return last.replace(/^\d{6,}-/, '');
}

/** The address of a project file on the native side's file route. */
export function projectFileUrl(fsBase: string, team: string, path: string): string {
  return `${fsBase}/${encodeURIComponent(team)}/${path.split('/').map(encodeURIComponent).join('/')}`;
}

/** The name a pasted or dropped file is stored under; screenshots usually come unnamed. */
export function storedName(file: { name: string; type: string }, now: number): string {
  if (file.name && file.name !== 'image.png') return file.name;
  let subtype = file.type.split('/')[1] || 'png';
  if (subtype === 'jpeg') subtype = 'jpg';
  return `pasted-${now}.${subtype}`;
}

/** A file's content in base64, without reading it through a string of its own first. */
function base64Of(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error(String(reader.error)));
    reader.readAsDataURL(file);
  });
}

/**
 * Imports files from the disk one after another. A failure ends the batch and none of its
 * paths are kept, so the owner never sends half of what they picked.
 */
export async function importFiles(api: Api, team: string, paths: readonly string[]): Promise<string[]> {
  const stored: string[] = [];
  for (const path of paths) stored.push(await api.importAttachment(team, path));
  return stored;
}

/** Stores pasted or dropped file contents one after another, with the same all-or-nothing rule. */
export async function saveFiles(api: Api, team: string, files: readonly File[], now: () => number = Date.now): Promise<string[]> {
  const stored: string[] = [];
  for (const file of files) stored.push(await api.saveAttachment(team, storedName(file, now()), await base64Of(file)));
  return stored;
}
