import { useEffect, useRef } from 'preact/hooks';
import type { Team, TeamEvent } from '../types';
import type { MapMember } from './dashboard_model';
import { drawMap } from './map_draw';
import { bodyAt, MapScene } from './map_scene';

interface Props {
  team: Team;
  events: readonly TeamEvent[];
  members: readonly MapMember[];
  onPick: (member: string) => void;
}

/**
 * The animated map: members orbiting their boss, messages flying between them. It draws on
 * every animation frame while the page is visible and stops when the view closes.
 */
export function MissionMap({ team, events, members, onPick }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const scene = useRef<MapScene>(null as unknown as MapScene);
  if (!scene.current) scene.current = new MapScene();
  // The frame loop reads the newest props through this, without restarting itself.
  const latest = useRef({ name: team.name, members });
  latest.current = { name: team.name, members };

  useEffect(() => scene.current.ingest(team, events, Date.now()), [team, events]);

  useEffect(() => {
    const element = canvas.current!;
    const context = element.getContext('2d');
    let size = { width: 0, height: 0 };
    const fit = () => {
      const rect = box.current!.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      size = { width: Math.round(rect.width), height: Math.round(rect.height) };
      element.width = Math.round(size.width * ratio);
      element.height = Math.round(size.height * ratio);
      element.style.width = `${size.width}px`;
      element.style.height = `${size.height}px`;
      context?.setTransform(ratio, 0, 0, ratio, 0, 0);
      scene.current.resize(size.width, size.height);
    };
    fit();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(fit) : null;
    observer?.observe(box.current!);
    window.addEventListener('resize', fit);

    let frame = 0;
    const draw = () => {
      frame = requestAnimationFrame(draw);
      if (document.hidden || !context || size.width === 0 || size.height === 0) return;
      const now = Date.now();
      scene.current.advance(now);
      drawMap(context, scene.current, { projectName: latest.current.name, members: latest.current.members, ...size, now });
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      window.removeEventListener('resize', fit);
    };
  }, []);

  const memberAt = (e: MouseEvent) => {
    const rect = canvas.current!.getBoundingClientRect();
    return bodyAt([...scene.current.positions.values()], e.clientX - rect.left, e.clientY - rect.top);
  };
  return (
    <div class="dash-map" ref={box} data-testid="dash-map">
      <canvas
        ref={canvas}
        onClick={(e) => {
          const id = memberAt(e);
          if (id) onPick(id);
        }}
        onMouseMove={(e) => (canvas.current!.style.cursor = memberAt(e) ? 'pointer' : 'default')}
      />
    </div>
  );
}
