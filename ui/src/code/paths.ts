// Project paths as the code view handles them: relative to the project folder, "/" between
// segments, and the empty path for the project folder itself.

/** The name alone under the project folder, else the parent, "/" and the name. */
export function joinPath(parent: string, name: string): string {
  return parent === '' ? name : `${parent}/${name}`;
}

/** The text before the last "/", or the project folder when there is none. */
export function parentPath(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut);
}

/** The last segment of a path (the whole path when it has no "/"). */
export function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** Every folder from the project folder down to the one that holds `path`, outermost first. */
export function ancestorFolders(path: string): string[] {
  const folders = [''];
  for (let cut = path.indexOf('/'); cut > 0; cut = path.indexOf('/', cut + 1)) folders.push(path.slice(0, cut));
  return folders;
}

/** True when `path` is `folder` itself or lies somewhere inside it. */
export function isWithin(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}
