import { formatTime } from '../format';
import { texts } from '../texts';
import type { MapMember } from './dashboard_model';
import { drawMember, drawOwner, mapFont } from './map_members';
import { danger, layoutBodies, life, lime, orbit, type MapBody, type MapScene } from './map_scene';

type Context = CanvasRenderingContext2D;

/** What one frame of the map shows besides the scene's own effects. */
export interface MapFrame {
  projectName: string;
  members: readonly MapMember[];
  width: number;
  height: number;
  /** Epoch milliseconds of the frame. */
  now: number;
}

const trailDots = 26;

/** "STARDATE" date: the year plus 100, a dot, two-digit month and day. */
export function stardate(now: number): string {
  const d = new Date(now);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear() + 100}.${two(d.getMonth() + 1)}${two(d.getDate())}`;
}

/** Places the members, records their positions in the scene and draws one whole frame. */
export function drawMap(ctx: Context, scene: MapScene, frame: MapFrame): void {
  const { members, width, height, now } = frame;
  const t = now / 1000;
  const boss = members.find((m) => m.boss)?.id ?? null;
  const bodies = layoutBodies(members.map((m) => m.id), boss, width, height, t);
  scene.positions = new Map(bodies.map((b) => [b.id, b]));
  const { cx, cy } = orbit(width, height);

  drawBackground(ctx, width, height, t);
  drawStars(ctx, scene, t, now);
  drawOrbits(ctx, width, height, t);
  if (boss !== null) drawLinks(ctx, members, scene.positions, { x: cx, y: cy }, t);
  drawComets(ctx, scene, now);
  drawOwner(ctx, scene.positions.get('you')!, t);
  const byMember = new Map(members.map((m) => [m.id, m]));
  for (const body of bodies.filter((b) => b.id !== 'you').sort((a, b) => a.y - b.y)) {
    drawMember(ctx, byMember.get(body.id)!, body, { x: cx, y: cy }, now);
  }
  drawWaves(ctx, scene, now);
  drawSparks(ctx, scene, byMember, now);
  drawFloaters(ctx, scene, now);
  drawFrame(ctx, frame, t);
}

function drawBackground(ctx: Context, width: number, height: number, t: number): void {
  ctx.fillStyle = '#04040b';
  ctx.fillRect(0, 0, width, height);
  const glows: [number, number, string][] = [
    [0.3 + 0.08 * Math.sin(t * 0.05), 0.35 + 0.08 * Math.cos(t * 0.04), 'rgba(122,43,255,0.16)'],
    [0.72 + 0.07 * Math.cos(t * 0.045), 0.6 + 0.08 * Math.sin(t * 0.035), 'rgba(255,47,142,0.11)'],
    [0.55 + 0.1 * Math.sin(t * 0.03 + 2), 0.25 + 0.06 * Math.sin(t * 0.05 + 1), 'rgba(22,214,196,0.08)'],
  ];
  const reach = Math.max(width, height) * 0.55;
  for (const [fx, fy, color] of glows) {
    const glow = ctx.createRadialGradient(fx * width, fy * height, 0, fx * width, fy * height, reach);
    glow.addColorStop(0, color);
    glow.addColorStop(1, 'rgba(0,0,0,0)');
    ctx.fillStyle = glow;
    ctx.fillRect(0, 0, width, height);
  }
}

function drawStars(ctx: Context, scene: MapScene, t: number, now: number): void {
  ctx.save();
  for (const s of scene.stars) {
    ctx.fillStyle = `rgba(255,255,255,${(0.25 + 0.75 * s.z) * (0.6 + 0.4 * Math.sin(2 * t + s.phase))})`;
    ctx.beginPath();
    ctx.arc(s.x, s.y, 0.4 + 1.5 * s.z, 0, 2 * Math.PI);
    ctx.fill();
  }
  ctx.lineWidth = 1.5;
  for (const s of scene.shootingStars) {
    const p = (now - s.born) / life.shootingStar;
    const x = s.x - 320 * p;
    const y = s.y + 130 * p;
    const tail = ctx.createLinearGradient(x, y, x + 60, y - 24);
    tail.addColorStop(0, `rgba(255,255,255,${1 - p})`);
    tail.addColorStop(1, 'rgba(255,255,255,0)');
    ctx.strokeStyle = tail;
    ctx.beginPath();
    ctx.moveTo(x, y);
    ctx.lineTo(x + 60, y - 24);
    ctx.stroke();
  }
  ctx.restore();
}

function drawOrbits(ctx: Context, width: number, height: number, t: number): void {
  const { cx, cy, rx, ry } = orbit(width, height);
  ctx.save();
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 1;
  ctx.setLineDash([4, 8]);
  for (const [scale, opacity] of [[1, 0.22], [0.68, 0.12], [1.32, 0.07]]) {
    ctx.globalAlpha = opacity;
    ctx.lineDashOffset = -t * 12 * scale;
    ctx.beginPath();
    ctx.ellipse(cx, cy, rx * scale, ry * scale, 0, 0, 2 * Math.PI);
    ctx.stroke();
  }
  ctx.setLineDash([]);
  ctx.globalAlpha = 0.3;
  for (let i = 0; i < 72; i++) {
    const angle = (i / 72) * 2 * Math.PI;
    const x = cx + rx * Math.cos(angle);
    const y = cy + ry * Math.sin(angle);
    // The tick points away from the centre along the ellipse's normal.
    const nx = Math.cos(angle) / rx;
    const ny = Math.sin(angle) / ry;
    const norm = Math.hypot(nx, ny) || 1;
    const length = i % 6 === 0 ? 10 : 4;
    ctx.beginPath();
    ctx.moveTo(x, y);
    ctx.lineTo(x + (nx / norm) * length, y + (ny / norm) * length);
    ctx.stroke();
  }
  ctx.restore();
}

/** Glowing dashed lines from the boss to each running member, flowing outwards. */
function drawLinks(ctx: Context, members: readonly MapMember[], positions: Map<string, MapBody>, centre: { x: number; y: number }, t: number): void {
  ctx.save();
  ctx.lineWidth = 1.5;
  ctx.setLineDash([6, 6]);
  ctx.lineDashOffset = -t * 30;
  for (const m of members) {
    const body = positions.get(m.id);
    if (!m.running || m.boss || !body) continue;
    ctx.strokeStyle = m.color;
    ctx.shadowColor = m.color;
    ctx.shadowBlur = 10;
    ctx.beginPath();
    ctx.moveTo(centre.x, centre.y);
    ctx.lineTo(body.x, body.y);
    ctx.stroke();
  }
  ctx.restore();
}

function drawComets(ctx: Context, scene: MapScene, now: number): void {
  ctx.save();
  for (const c of scene.comets) {
    const from = scene.positions.get(c.from);
    const to = scene.positions.get(c.to);
    if (!from || !to) continue;
    const age = now - c.born;
    const p = Math.min(1, age / life.comet);
    const fade = age <= life.comet ? 1 : Math.max(0, 1 - (age - life.comet) / life.cometTail);
    const distance = Math.hypot(to.x - from.x, to.y - from.y);
    const mx = (from.x + to.x) / 2;
    const my = (from.y + to.y) / 2;
    // The control point leaves the midpoint at a right angle, a quarter of the distance away.
    const nx = distance ? -(to.y - from.y) / distance : 0;
    const ny = distance ? (to.x - from.x) / distance : 0;
    const kx = mx + nx * (distance / 4) * c.side;
    const ky = my + ny * (distance / 4) * c.side;
    const at = (s: number) => {
      const u = 1 - s;
      return [u * u * from.x + 2 * u * s * kx + s * s * to.x, u * u * from.y + 2 * u * s * ky + s * s * to.y];
    };
    ctx.globalAlpha = 0.18 * fade;
    ctx.strokeStyle = c.color;
    ctx.setLineDash([3, 6]);
    ctx.beginPath();
    ctx.moveTo(from.x, from.y);
    ctx.quadraticCurveTo(kx, ky, to.x, to.y);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = c.color;
    for (let i = trailDots; i >= 1; i--) {
      const s = p - i * 0.012;
      if (s < 0) continue;
      const [x, y] = at(s);
      ctx.globalAlpha = (1 - i / trailDots) * 0.8 * fade;
      ctx.beginPath();
      ctx.arc(x, y, 2.6 * (1 - i / trailDots) + 0.6, 0, 2 * Math.PI);
      ctx.fill();
    }
    const [hx, hy] = at(p);
    ctx.globalAlpha = fade;
    ctx.fillStyle = '#ffffff';
    ctx.shadowColor = c.color;
    ctx.shadowBlur = 16;
    ctx.beginPath();
    ctx.arc(hx, hy, 3.5, 0, 2 * Math.PI);
    ctx.fill();
    ctx.shadowBlur = 0;
  }
  ctx.restore();
}

function drawWaves(ctx: Context, scene: MapScene, now: number): void {
  ctx.save();
  ctx.textAlign = 'center';
  ctx.font = mapFont(11, 'bold');
  for (const w of scene.waves) {
    const body = scene.positions.get(w.member);
    if (!body) continue;
    const f = Math.min(1, (now - w.born) / life.wave);
    ctx.globalAlpha = 1 - f;
    ctx.strokeStyle = w.color;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(body.x, body.y, body.r + (w.kind === 'arrive' ? 26 : 60) * f, 0, 2 * Math.PI);
    ctx.stroke();
    const label = w.kind === 'done' ? texts.dashComplete : w.kind === 'error' ? texts.dashErrorWave : '';
    if (label && f < 0.9) {
      ctx.fillStyle = w.kind === 'done' ? lime : danger;
      ctx.fillText(label, body.x, body.y - body.r - 34 - 24 * (f / 0.9));
    }
  }
  ctx.restore();
}

function drawSparks(ctx: Context, scene: MapScene, members: Map<string, MapMember>, now: number): void {
  ctx.save();
  for (const s of scene.sparks) {
    const body = scene.positions.get(s.member);
    if (!body) continue;
    ctx.globalAlpha = Math.max(0, 1 - (now - s.born) / s.life);
    ctx.fillStyle = members.get(s.member)?.color ?? '#ffffff';
    ctx.beginPath();
    ctx.arc(body.x + s.dx, body.y + s.dy, 1.6, 0, 2 * Math.PI);
    ctx.fill();
  }
  ctx.restore();
}

/** Tool labels rising beside their member; a member's labels stack upwards, newest lowest. */
function drawFloaters(ctx: Context, scene: MapScene, now: number): void {
  ctx.save();
  ctx.font = mapFont(10);
  ctx.textAlign = 'left';
  ctx.fillStyle = '#ffffff';
  const stacked = new Map<string, number>();
  for (let i = scene.floaters.length - 1; i >= 0; i--) {
    const f = scene.floaters[i];
    const body = scene.positions.get(f.member);
    if (!body) continue;
    const level = stacked.get(f.member) ?? 0;
    stacked.set(f.member, level + 1);
    const p = (now - f.born) / life.floater;
    ctx.globalAlpha = Math.max(0, 1 - p);
    ctx.fillText(f.text, body.x + body.r + 10, body.y - 34 * p - level * 14);
  }
  ctx.restore();
}

/** Corner brackets, the scanning band and the captions around the map. */
function drawFrame(ctx: Context, frame: MapFrame, t: number): void {
  const { width, height, now } = frame;
  ctx.save();
  ctx.strokeStyle = 'rgba(255,255,255,0.35)';
  ctx.lineWidth = 1.5;
  const arm = 18;
  const inset = 10;
  for (const [x, y, sx, sy] of [[inset, inset, 1, 1], [width - inset, inset, -1, 1], [inset, height - inset, 1, -1], [width - inset, height - inset, -1, -1]]) {
    ctx.beginPath();
    ctx.moveTo(x, y + sy * arm);
    ctx.lineTo(x, y);
    ctx.lineTo(x + sx * arm, y);
    ctx.stroke();
  }
  const bandY = ((t * 60) % (height + 80)) - 80;
  const band = ctx.createLinearGradient(0, bandY, 0, bandY + 80);
  band.addColorStop(0, 'rgba(255,255,255,0)');
  band.addColorStop(0.5, 'rgba(255,255,255,0.035)');
  band.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = band;
  ctx.fillRect(0, bandY, width, 80);

  ctx.font = mapFont(10);
  ctx.fillStyle = 'rgba(255,255,255,0.6)';
  ctx.textAlign = 'left';
  ctx.fillText(texts.dashSector(frame.projectName.toUpperCase()), 20, 26);
  ctx.textAlign = 'right';
  ctx.fillText(texts.dashStardate(stardate(now), formatTime(now)), width - 20, 26);
  ctx.globalAlpha = 0.6 + 0.4 * Math.sin(t * 3);
  ctx.fillStyle = lime;
  ctx.fillText(texts.dashLinkStable, width - 20, height - 18);
  ctx.restore();
}
