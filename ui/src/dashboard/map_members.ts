import { formatClock } from '../format';
import { texts } from '../texts';
import { firstChars, progress, type MapMember } from './dashboard_model';
import { lime, type MapBody } from './map_scene';

type Context = CanvasRenderingContext2D;

/** The map's one font family: monospace, with a Thai face for member names and the page's own. */
export function mapFont(px: number, weight = ''): string {
  return `${weight ? `${weight} ` : ''}${px}px "Velmora Fallback", "JetBrains Mono", "SF Mono", Menlo, Thonburi, monospace`;
}

const queueColor = '#f5e663';
const maxQueueDots = 6;
const toolChars = 48;

/** The provider, model and effort line under a member, in capitals. */
export function providerLine(m: MapMember): string {
  const parts: string[] = [m.codex ? texts.dashChatGpt : texts.dashClaude];
  if (m.model) parts.push(m.model.toUpperCase());
  if (m.effort) parts.push(m.effort.toUpperCase());
  return parts.join(texts.dashJoin);
}

/** The label under a running member: time in the turn and the progress ring's percent. */
export function runningLabel(m: MapMember, now: number): string {
  const elapsed = m.since === null ? 0 : now - m.since;
  return texts.dashProgress(formatClock(elapsed), Math.round(progress(elapsed, m.average) * 100));
}

/** The owner's marker: two squares turning slowly and its label. */
export function drawOwner(ctx: Context, body: MapBody, t: number): void {
  ctx.save();
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 1.5;
  ctx.shadowColor = '#ffffff';
  ctx.shadowBlur = 8;
  for (const [turn, size] of [[0.5 * t, body.r], [-0.35 * t, body.r * 0.7]]) {
    ctx.save();
    ctx.translate(body.x, body.y);
    ctx.rotate(turn);
    ctx.strokeRect(-size, -size, size * 2, size * 2);
    ctx.restore();
  }
  ctx.shadowBlur = 0;
  ctx.fillStyle = '#ffffff';
  ctx.font = mapFont(10);
  ctx.textAlign = 'left';
  ctx.fillText(texts.dashOwner, body.x - body.r, body.y + body.r + 18);
  ctx.restore();
}

/** One member: its body, the marks of its queue and its running turn, and its labels. */
export function drawMember(ctx: Context, m: MapMember, body: MapBody, centre: { x: number; y: number }, now: number): void {
  const t = now / 1000;
  ctx.save();
  if (m.boss) drawStar(ctx, m.color, body, t);
  else drawPlanet(ctx, m, body, centre);
  drawQueue(ctx, m.queued, body, t);
  if (m.running) drawRunning(ctx, m, body, now);
  drawPlate(ctx, m, body);
  ctx.fillStyle = 'rgba(255,255,255,0.55)';
  ctx.font = mapFont(9);
  ctx.textAlign = 'center';
  ctx.fillText(providerLine(m), body.x, body.y + body.r + 14);
  ctx.restore();
}

function drawStar(ctx: Context, color: string, body: MapBody, t: number): void {
  const { x, y, r } = body;
  ctx.save();
  ctx.strokeStyle = color;
  ctx.shadowColor = color;
  ctx.shadowBlur = 24;
  ctx.lineWidth = 1.5;
  for (let i = 0; i < 14; i++) {
    const angle = (i / 14) * 2 * Math.PI + 0.1 * t;
    const reach = r * (i % 2 === 0 ? 1.6 : 1.3);
    ctx.globalAlpha = 0.5;
    ctx.beginPath();
    ctx.moveTo(x + Math.cos(angle) * r * 0.7, y + Math.sin(angle) * r * 0.7);
    ctx.lineTo(x + Math.cos(angle) * reach, y + Math.sin(angle) * reach);
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
  const glow = ctx.createRadialGradient(x, y, 0, x, y, r);
  glow.addColorStop(0, '#ffffff');
  glow.addColorStop(0.45, color);
  glow.addColorStop(1, 'rgba(0,0,0,0)');
  ctx.fillStyle = glow;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, 2 * Math.PI);
  ctx.fill();
  ctx.restore();
}

/** A planet lit from the centre of the map; codex members wear a ring. */
function drawPlanet(ctx: Context, m: MapMember, body: MapBody, centre: { x: number; y: number }): void {
  const { x, y, r } = body;
  const toward = Math.atan2(centre.y - y, centre.x - x);
  const lx = x + Math.cos(toward) * r * 0.45;
  const ly = y + Math.sin(toward) * r * 0.45;
  ctx.save();
  ctx.shadowColor = m.color;
  ctx.shadowBlur = m.running ? 22 : 10;
  const shade = ctx.createRadialGradient(lx, ly, r * 0.1, x, y, r);
  shade.addColorStop(0, '#ffffff');
  shade.addColorStop(0.35, m.color);
  shade.addColorStop(1, '#05050d');
  ctx.fillStyle = shade;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, 2 * Math.PI);
  ctx.fill();
  if (m.codex) {
    ctx.shadowBlur = 0;
    ctx.strokeStyle = m.color;
    ctx.globalAlpha = 0.7;
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.ellipse(x, y, r * 1.55, r * 0.45, -0.35, 0, 2 * Math.PI);
    ctx.stroke();
  }
  ctx.restore();
}

function drawQueue(ctx: Context, queued: number, body: MapBody, t: number): void {
  const dots = Math.min(queued, maxQueueDots);
  ctx.save();
  ctx.fillStyle = queueColor;
  ctx.shadowColor = queueColor;
  ctx.shadowBlur = 6;
  for (let i = 0; i < dots; i++) {
    const angle = 1.5 * t + (i / dots) * 2 * Math.PI;
    ctx.beginPath();
    ctx.arc(body.x + Math.cos(angle) * (body.r + 8), body.y + Math.sin(angle) * (body.r + 8), 2.2, 0, 2 * Math.PI);
    ctx.fill();
  }
  ctx.restore();
}

/** Rotating arcs, the progress ring, pulse rings, the time label and the current tool. */
function drawRunning(ctx: Context, m: MapMember, body: MapBody, now: number): void {
  const { x, y, r } = body;
  const t = now / 1000;
  ctx.save();
  ctx.strokeStyle = m.color;
  ctx.lineWidth = 1.5;
  [1.6, -1.1, 0.7].forEach((speed, i) => {
    const start = speed * t + i * 2;
    ctx.globalAlpha = 0.65;
    ctx.beginPath();
    ctx.arc(x, y, r + 7 + i * 4, start, start + Math.PI * 0.6);
    ctx.stroke();
  });
  for (let i = 0; i < 2; i++) {
    const phase = (0.8 * t + i * 0.5) % 1;
    ctx.globalAlpha = 0.5 * (1 - phase);
    ctx.beginPath();
    ctx.arc(x, y, r + phase * 26, 0, 2 * Math.PI);
    ctx.stroke();
  }
  const elapsed = m.since === null ? 0 : now - m.since;
  ctx.globalAlpha = 1;
  ctx.strokeStyle = lime;
  ctx.shadowColor = lime;
  ctx.shadowBlur = 8;
  ctx.lineWidth = 2.5;
  ctx.beginPath();
  ctx.arc(x, y, r + 4, -Math.PI / 2, -Math.PI / 2 + progress(elapsed, m.average) * 2 * Math.PI);
  ctx.stroke();
  ctx.shadowBlur = 0;
  ctx.fillStyle = lime;
  ctx.font = mapFont(10, 'bold');
  ctx.textAlign = 'center';
  ctx.fillText(runningLabel(m, now), x, y + r + 28);
  if (m.tool) {
    ctx.fillStyle = 'rgba(255,255,255,0.75)';
    ctx.font = mapFont(9);
    ctx.fillText(texts.dashCurrentTool + firstChars(m.tool, toolChars), x, y + r + 41);
  }
  ctx.restore();
}

/** The name plate above a member, outlined in its colour and glowing while it runs. */
function drawPlate(ctx: Context, m: MapMember, body: MapBody): void {
  const label = m.boss ? m.name + texts.dashBossMark : m.name;
  ctx.save();
  ctx.font = mapFont(11, 'bold');
  const width = ctx.measureText(label).width + 12;
  const top = body.y - body.r - 26;
  ctx.fillStyle = 'rgba(4,4,11,0.75)';
  ctx.fillRect(body.x - width / 2, top, width, 17);
  ctx.strokeStyle = m.color;
  ctx.lineWidth = 1;
  if (m.running) {
    ctx.shadowColor = m.color;
    ctx.shadowBlur = 12;
  }
  ctx.strokeRect(body.x - width / 2, top, width, 17);
  ctx.shadowBlur = 0;
  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'center';
  ctx.fillText(label, body.x, top + 12.5);
  ctx.restore();
}
