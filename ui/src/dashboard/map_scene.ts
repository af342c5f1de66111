import { texts } from '../texts';
import type { Team, TeamEvent } from '../types';
import { ends, firstChars, inputLine, partyColor } from './dashboard_model';

/** A drawn body: a member (or the owner's marker, id "you") at its place on the map. */
export interface MapBody {
  id: string;
  x: number;
  y: number;
  r: number;
}

export interface Star {
  x: number;
  y: number;
  /** Depth: near stars (z close to 1) are brighter, larger and faster. */
  z: number;
  phase: number;
}

export interface ShootingStar {
  x: number;
  y: number;
  born: number;
}

export interface Comet {
  from: string;
  to: string;
  color: string;
  born: number;
  /** Which side of the straight line the curve bends to: 1 or -1. */
  side: number;
  arrived: boolean;
}

/** A spark flying out of a member; its offset is relative to the member, which keeps moving. */
export interface Spark {
  member: string;
  dx: number;
  dy: number;
  vx: number;
  vy: number;
  born: number;
  life: number;
}

export interface Floater {
  member: string;
  text: string;
  born: number;
}

export type WaveKind = 'start' | 'done' | 'error' | 'arrive';

export interface Wave {
  member: string;
  kind: WaveKind;
  color: string;
  born: number;
}

/** Life times of the effects, in ms. */
export const life = { comet: 1_500, cometTail: 200, wave: 1_100, floater: 2_200, shootingStar: 900 } as const;
/** Events older than this when they reach the map make no effect. */
const freshMs = 8_000;
export const lime = '#b7f04a';
export const danger = '#ff4f4f';
const sparksPerTool = 18;
const floaterInputChars = 42;
const pixelsPerStar = 2_600;
const shootingStarChance = 0.004;
const bossRadius = 34;
const ownerRadius = 12;
/** Extra pixels around a member's body that still count as a click on it. */
const pickSlack = 14;

/** The main orbit: centre and radii for a map of this size. */
export function orbit(width: number, height: number): { cx: number; cy: number; rx: number; ry: number } {
  return { cx: width / 2, cy: height / 2 + 6, rx: Math.min(0.38 * width, 460), ry: Math.min(0.33 * height, 230) };
}

/**
 * Where the members stand at time t (seconds): the boss in the centre, every other member on the
 * main ellipse turning slowly (larger when lower on the screen), and the owner's marker bottom left.
 */
export function layoutBodies(ids: readonly string[], bossId: string | null, width: number, height: number, t: number): MapBody[] {
  const { cx, cy, rx, ry } = orbit(width, height);
  const boss = bossId !== null && ids.includes(bossId) ? bossId : null;
  const crew = ids.filter((id) => id !== boss);
  const bodies: MapBody[] = [];
  if (boss !== null) bodies.push({ id: boss, x: cx, y: cy, r: bossRadius });
  crew.forEach((id, k) => {
    const angle = 0.03 * t + (k / crew.length) * 2 * Math.PI - Math.PI / 2;
    bodies.push({ id, x: cx + rx * Math.cos(angle), y: cy + ry * Math.sin(angle), r: 18 + (8 * (Math.sin(angle) + 1)) / 2 });
  });
  bodies.push({ id: 'you', x: 70, y: height - 64, r: ownerRadius });
  return bodies;
}

/** The member (never the owner's marker) under a point, the nearest when several are. */
export function bodyAt(bodies: readonly MapBody[], x: number, y: number): string | null {
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const b of bodies) {
    if (b.id === 'you') continue;
    const distance = Math.hypot(b.x - x, b.y - y);
    if (distance <= b.r + pickSlack && distance < bestDistance) {
      best = b.id;
      bestDistance = distance;
    }
  }
  return best;
}

/**
 * The map's moving parts between frames: the starfield and the short-lived effects that new
 * events make. It lives as long as the map is shown.
 */
export class MapScene {
  stars: Star[] = [];
  shootingStars: ShootingStar[] = [];
  comets: Comet[] = [];
  sparks: Spark[] = [];
  floaters: Floater[] = [];
  waves: Wave[] = [];
  /** Where each body stood in the last frame drawn, by id. */
  positions = new Map<string, MapBody>();
  width = 0;
  height = 0;
  /** The newest event id already seen; null until the map has seen the events once. */
  private lastId: number | null = null;

  constructor(private readonly random: () => number = Math.random) {}

  /** Fits the starfield to a new size: one star per 2,600 square pixels. */
  resize(width: number, height: number): void {
    if (width === this.width && height === this.height) return;
    this.width = width;
    this.height = height;
    const count = Math.round((width * height) / pixelsPerStar);
    this.stars = Array.from({ length: count }, () => this.newStar(this.random() * width));
  }

  /**
   * Turns events newer than the last seen into effects. The first call only remembers the
   * newest id, so a long history makes nothing; an event that reaches the map more than 8
   * seconds after it was logged makes nothing either.
   */
  ingest(team: Team, events: readonly TeamEvent[], now: number): void {
    let newest = this.lastId ?? 0;
    for (const e of events) newest = Math.max(newest, e.id);
    if (this.lastId === null) {
      this.lastId = newest;
      return;
    }
    const known = new Set(['you', ...(team.agents ?? []).map((m) => m.id)]);
    for (const e of events) {
      if (e.id <= this.lastId || now - e.ts > freshMs) continue;
      this.effectOf(team, e, known, now);
    }
    this.lastId = newest;
  }

  /** Moves everything one frame on and drops what has lived its life. */
  advance(now: number): void {
    for (const s of this.stars) {
      s.x -= 0.04 + 0.22 * s.z;
      if (s.x < 0) {
        s.x += this.width;
        s.y = this.random() * this.height;
      }
    }
    if (this.width > 0 && this.random() < shootingStarChance) {
      // Shooting stars start right of the left third so they have room to fall leftwards.
      this.shootingStars.push({ x: this.width * (0.3 + 0.7 * this.random()), y: this.random() * this.height * 0.4, born: now });
    }
    for (const c of this.comets) {
      if (!c.arrived && now - c.born >= life.comet) {
        c.arrived = true;
        this.waves.push({ member: c.to, kind: 'arrive', color: c.color, born: now });
      }
    }
    for (const s of this.sparks) {
      s.dx += s.vx;
      s.dy += s.vy;
      s.vx *= 0.96;
      s.vy *= 0.96;
    }
    this.shootingStars = this.shootingStars.filter((s) => now - s.born < life.shootingStar);
    this.comets = this.comets.filter((c) => now - c.born < life.comet + life.cometTail);
    this.sparks = this.sparks.filter((s) => now - s.born < s.life);
    this.floaters = this.floaters.filter((f) => now - f.born < life.floater);
    this.waves = this.waves.filter((w) => now - w.born < life.wave);
  }

  private newStar(x: number): Star {
    const z = this.random() ** 2;
    return { x, y: this.random() * this.height, z, phase: this.random() * 2 * Math.PI };
  }

  private effectOf(team: Team, e: TeamEvent, known: Set<string>, now: number): void {
    switch (e.kind) {
      case 'msg':
      case 'user': {
        const { from, to } = ends(e);
        if (!known.has(from) || !known.has(to)) return;
        const side = this.random() < 0.5 ? -1 : 1;
        this.comets.push({ from, to, color: partyColor(team, from), born: now, side, arrived: false });
        return;
      }
      case 'tool': {
        for (let i = 0; i < sparksPerTool; i++) {
          const direction = this.random() * 2 * Math.PI;
          const speed = 0.6 + this.random() * 2.2;
          const lifeMs = 700 + this.random() * 600;
          this.sparks.push({ member: e.agent, dx: 0, dy: 0, vx: speed * Math.cos(direction), vy: speed * Math.sin(direction), born: now, life: lifeMs });
        }
        const line = inputLine(e);
        this.floaters.push({ member: e.agent, text: line ? e.text + texts.dashJoin + firstChars(line, floaterInputChars) : e.text, born: now });
        return;
      }
      case 'status': {
        const running = Boolean(e.data?.running);
        const color = running ? partyColor(team, e.agent) : lime;
        this.waves.push({ member: e.agent, kind: running ? 'start' : 'done', color, born: now });
        return;
      }
      case 'error':
        this.waves.push({ member: e.agent, kind: 'error', color: danger, born: now });
        return;
    }
  }
}
