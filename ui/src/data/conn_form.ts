import { projectRelative } from '../room/inspector/paths';
import type { DbConn } from '../types';
import type { DbKind } from './connections';

/** What the connection editor holds while the owner types; nothing is kept until "บันทึก". */
export interface ConnForm {
  name: string;
  kind: DbKind;
  path: string;
  host: string;
  /** The port as typed; empty stands for the kind's default. */
  port: string;
  user: string;
  database: string;
  tls: boolean;
  ai: string;
  password: string;
  /** The password field was typed in: only then is the stored password replaced (or removed). */
  passwordTouched: boolean;
}

export function formOf(conn: DbConn): ConnForm {
  return {
    name: conn.name,
    kind: conn.kind,
    path: conn.path,
    host: conn.host,
    port: conn.port ? String(conn.port) : '',
    user: conn.user,
    database: conn.database,
    tls: conn.tls,
    ai: conn.ai,
    password: '',
    passwordTouched: false,
  };
}

/**
 * The name as it is saved: trimmed, every character other than ASCII letters, digits, "_", "."
 * and "-" made "_", so members can name the connection in a query without quoting.
 */
export function savedName(typed: string): string {
  return typed.trim().replace(/[^A-Za-z0-9_.-]/gu, '_');
}

/** The port as stored: a whole number the native side can hold (1–65535), else 0 (the default). */
export function savedPort(typed: string): number {
  const trimmed = typed.trim();
  if (!/^\d+$/.test(trimmed)) return 0;
  const port = Number(trimmed);
  return port <= 65535 ? port : 0;
}

/** "บันทึก" is offered: a name that no other connection of the project bears, and a file or a host. */
export function canSave(form: ConnForm, id: string, conns: readonly DbConn[]): boolean {
  const name = savedName(form.name);
  if (name === '' || conns.some((c) => c.id !== id && c.name === name)) return false;
  return (form.kind === 'sqlite' ? form.path : form.host).trim() !== '';
}

/** The record the editor saves: the original with the typed fields in place. */
export function connOf(original: DbConn, form: ConnForm): DbConn {
  return {
    ...original,
    name: savedName(form.name),
    kind: form.kind,
    path: form.path,
    host: form.host,
    port: savedPort(form.port),
    user: form.user,
    database: form.database,
    tls: form.tls,
    ai: form.ai,
  };
}

/** The password to store with the save: undefined keeps the stored one, "" removes it. */
export function passwordToSave(form: ConnForm): string | undefined {
  return form.passwordTouched ? form.password : undefined;
}

/** A file chosen with the picker: relative to the project folder when inside it. */
export function pickedPath(chosen: string, folder: string | undefined): string {
  return projectRelative(chosen, folder);
}
