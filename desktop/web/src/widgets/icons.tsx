import type { ReactElement } from 'react';

/** A round icon: the ring they all share, and the strokes inside it. */
const inRing = (strokes: string) => (
  <>
    <circle cx="8" cy="8" r="6.25" />
    <path d={strokes} />
  </>
);

// Line drawings on a 16×16 grid, stroked by the <svg> around them.
export const ICONS = {
  search: (
    <>
      <circle cx="7" cy="7" r="4.25" />
      <path d="M10.25 10.25 13.75 13.75" />
    </>
  ),
  gear: (
    <>
      <circle cx="8" cy="8" r="2" />
      <path d="M12.25 8h2M11.01 11.01l1.41 1.41M8 12.25v2M4.99 11.01l-1.41 1.41M3.75 8h-2M4.99 4.99 3.58 3.58M8 3.75v-2M11.01 4.99l1.41-1.41" />
    </>
  ),
  spark: <path d="M8 1.75C8.5 5.6 10.4 7.5 14.25 8 10.4 8.5 8.5 10.4 8 14.25 7.5 10.4 5.6 8.5 1.75 8 5.6 7.5 7.5 5.6 8 1.75Z" />,
  keyboard: (
    <>
      <rect x="1.5" y="3.75" width="13" height="8.5" rx="2" />
      <path d="M4.5 6.75h0M7 6.75h0M9.5 6.75h0M12 6.75h0M5.5 9.5h5" />
    </>
  ),
  grid: (
    <>
      <rect x="2.25" y="2.25" width="4.75" height="4.75" rx="1.25" />
      <rect x="9" y="2.25" width="4.75" height="4.75" rx="1.25" />
      <rect x="2.25" y="9" width="4.75" height="4.75" rx="1.25" />
      <rect x="9" y="9" width="4.75" height="4.75" rx="1.25" />
    </>
  ),
  input: <path d="M8 4v8M5.5 2.5c1.6 0 2.5.5 2.5 1.5 0-1 .9-1.5 2.5-1.5M5.5 13.5c1.6 0 2.5-.5 2.5-1.5 0 1 .9 1.5 2.5 1.5M6.5 8h3" />,
  theme: (
    <>
      <circle cx="8" cy="8" r="6" />
      <path d="M8 2a6 6 0 0 1 0 12Z" fill="currentColor" />
    </>
  ),
  info: inRing('M8 5.1h0M8 7.5v3.75'),
  arrow: <path d="M6 3.5 10.5 8 6 12.5" />,
  check: <path d="M3 8.5 6.5 12 13 4.25" />,
  clock: inRing('M8 4.5V8l2.5 1.75'),
  face: inRing('M6 6.1v.9M10 6.1v.9M5.4 9.7c1.4 1.7 3.8 1.7 5.2 0'),
  person: (
    <>
      <circle cx="8" cy="5" r="2.75" />
      <path d="M2.75 14.25c.5-2.9 2.6-4.5 5.25-4.5s4.75 1.6 5.25 4.5" />
    </>
  ),
  leaf: <path d="M2.75 13.25C2.75 6.9 6.4 2.75 13.25 2.75c0 6.6-4.1 10.5-10.5 10.5ZM2.75 13.25 9.25 6.75" />,
  cup: <path d="M3 4.25h8v4a4 4 0 0 1-8 0ZM11 5.5h.75a2 2 0 0 1 0 4H10.6M2.25 14.25h9.5" />,
  plane: <path d="M14.25 1.75 1.75 7.1l5 2.15 2.15 5zM6.75 9.25l7.5-7.5" />,
  ball: inRing('M1.75 8h12.5M5.6 2.25c-1.6 3.6-1.6 7.9 0 11.5M10.4 2.25c1.6 3.6 1.6 7.9 0 11.5'),
  bulb: <path d="M6 11.25c0-1.6-2.75-2.9-2.75-5.6a4.75 4.75 0 0 1 9.5 0c0 2.7-2.75 4-2.75 5.6ZM6.25 13h3.5M6.75 14.75h2.5" />,
  symbols: <path d="M4.5 2.5v4M2.5 4.5h4M9.5 4.5h4M3 9.75l3 3M6 9.75l-3 3M9.5 10.25h4M9.5 12.25h4" />,
  flag: <path d="M3.5 14.5V1.75M3.5 2.5h9.5l-2.5 3.25 2.5 3.25H3.5" />,
} satisfies Record<string, ReactElement>;

export type IconName = keyof typeof ICONS;
