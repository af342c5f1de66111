import type { fakeNative } from './fake_native';

const changedText = 'CHANGED: ไฟล์ถูกแก้จากที่อื่นหลังจากที่คุณเปิด (อาจเป็นสมาชิกในทีม)';

/**
 * A project folder behind the file commands, answering as the native side does: listings with
 * folders first, reads with modification times, writes refused when `expectedMtime` is stale,
 * create, rename and trash. `touch` stands in for a member writing a file.
 */
export function fakeProjectFiles(native: ReturnType<typeof fakeNative>, folder: string, files: Record<string, string>) {
  const disk = new Map<string, { text: string; mtime: number }>();
  const dirs = new Set<string>();
  let clock = 1_700_000_000_000;
  const addDirsOf = (path: string) => {
    for (let cut = path.indexOf('/'); cut > 0; cut = path.indexOf('/', cut + 1)) dirs.add(path.slice(0, cut));
  };
  const touch = (path: string, text: string) => {
    addDirsOf(path);
    disk.set(path, { text, mtime: (clock += 1000) });
  };
  for (const [path, text] of Object.entries(files)) touch(path, text);

  const relative = (path: unknown) => String(path ?? '').replace(new RegExp(`^${folder}/`), '').replace(/^\/+/, '');
  const exists = (path: string) => disk.has(path) || dirs.has(path);
  const under = (path: string, base: string) => path === base || path.startsWith(`${base}/`);

  native.answer('list_dir', ({ path }) => {
    const dir = relative(path);
    if (dir !== '' && !dirs.has(dir)) throw new Error('ไม่พบโฟลเดอร์');
    const prefix = dir === '' ? '' : `${dir}/`;
    const direct = (p: string) => p.startsWith(prefix) && !p.slice(prefix.length).includes('/');
    const items = [
      ...[...dirs].filter(direct).sort().map((p) => ({ name: p.slice(prefix.length), dir: true, size: 64 })),
      ...[...disk.keys()].filter(direct).sort().map((p) => ({ name: p.slice(prefix.length), dir: false, size: disk.get(p)!.text.length })),
    ];
    return { dir, items };
  });
  native.answer('read_file', ({ path }) => {
    const file = disk.get(relative(path));
    if (!file) throw new Error(`ไม่พบไฟล์ ${path}`);
    if (file.text.includes('\0')) return { path: `${folder}/${relative(path)}`, binary: true, size: file.text.length };
    const truncated = file.text.length > 600_000;
    return { path: `${folder}/${relative(path)}`, content: file.text.slice(0, 600_000), truncated, size: file.text.length, mtime: file.mtime };
  });
  native.answer('write_file', ({ path, content, expectedMtime }) => {
    const rel = relative(path);
    const file = disk.get(rel);
    if (expectedMtime != null && file && file.mtime !== expectedMtime) throw new Error(changedText);
    touch(rel, String(content));
    return { path: `${folder}/${rel}`, mtime: disk.get(rel)!.mtime };
  });
  native.answer('file_mtime', ({ path }) => disk.get(relative(path))?.mtime ?? 0);
  native.answer('create_path', ({ path, dir }) => {
    const rel = relative(path);
    if (exists(rel)) throw new Error('มีชื่อนี้อยู่แล้ว');
    if (dir) {
      addDirsOf(rel);
      dirs.add(rel);
    } else touch(rel, '');
    return null;
  });
  native.answer('rename_path', ({ from, to }) => {
    const source = relative(from);
    const target = relative(to);
    if (!exists(source)) throw new Error('ไม่พบไฟล์');
    if (exists(target)) throw new Error('มีชื่อนี้อยู่แล้ว');
    const move = (p: string) => target + p.slice(source.length);
    for (const p of [...disk.keys()].filter((p) => under(p, source))) {
      disk.set(move(p), disk.get(p)!);
      disk.delete(p);
    }
    for (const p of [...dirs].filter((p) => under(p, source))) {
      dirs.delete(p);
      dirs.add(move(p));
    }
    return null;
  });
  native.answer('trash_path', ({ path }) => {
    const rel = relative(path);
    if (!exists(rel)) throw new Error('ไม่พบไฟล์');
    for (const p of [...disk.keys()].filter((p) => under(p, rel))) disk.delete(p);
    for (const p of [...dirs].filter((p) => under(p, rel))) dirs.delete(p);
    return null;
  });
  return { disk, dirs, touch, changedText };
}
