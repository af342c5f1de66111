// The answers of the native commands the inspector reads; read loosely, as the native side may
// add keys.

/** A changed file as `project_changes` lists it: git's two-letter status and the path. */
export interface ChangedFile {
  status: string;
  path: string;
}

/** The answer of `project_changes`. */
export interface ProjectChanges {
  repo: boolean;
  branch?: string;
  files: ChangedFile[];
}

/** The answer of `read_file`: a binary file's size, or a text file's (possibly cut) content. */
export interface FileContent {
  path: string;
  binary?: boolean;
  size: number;
  content?: string;
  truncated?: boolean;
  mtime?: number;
}
