// The page's icons: line drawings on a 24 × 24 grid in the current text colour.

import type { JSX } from 'preact';

interface IconProps {
  size?: 14 | 16 | 24;
  class?: string;
  filled?: boolean;
}

function Icon({ size = 16, class: className, children, filled }: IconProps & { children: JSX.Element | JSX.Element[] }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill={filled ? 'currentColor' : 'none'}
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      class={`shrink-0 ${className ?? ''}`}
    >
      {children}
    </svg>
  );
}

export const LayersIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M4 6.5h16M4 12h16M4 17.5h10" />
  </Icon>
);

export const AlignLeftIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M4 6h16M4 12h10M4 18h13" />
  </Icon>
);

export const ImageIcon = (p: IconProps) => (
  <Icon {...p}>
    <rect x="3.5" y="4.5" width="17" height="15" rx="2.5" />
    <circle cx="9" cy="9.5" r="1.6" />
    <path d="M20.5 14.5 15 9.5 5 19.5" />
  </Icon>
);

export const LinkIcon = (p: IconProps) => (
  <Icon {...p}>
    <g transform="rotate(-45 12 12)">
      <rect x="2.5" y="8.75" width="11" height="6.5" rx="3.25" />
      <rect x="10.5" y="8.75" width="11" height="6.5" rx="3.25" />
    </g>
  </Icon>
);

export const FolderIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M3.5 7.5a2 2 0 0 1 2-2h3.6l2.2 2.4h7.2a2 2 0 0 1 2 2v7.6a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z" />
  </Icon>
);

export const StarIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M12 3.1 14.41 9.28 21.04 9.66 15.9 13.87 17.58 20.29 12 16.7 6.42 20.29 8.1 13.87 2.96 9.66 9.59 9.28Z" />
  </Icon>
);

export const SearchIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="10.5" cy="10.5" r="6.5" />
    <path d="m15.5 15.5 5 5" />
  </Icon>
);

export const TrashIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M4 6.5h16M9.5 6.5V4.5h5v2M6 6.5l1 13.5h10l1-13.5M10 10.5v6M14 10.5v6" />
  </Icon>
);

export const SettingsIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M10.26 5.01 L10.5 2.52 L13.5 2.52 L13.74 5.01 L15.71 5.83 L17.64 4.23 L19.77 6.36 L18.17 8.29 L18.99 10.26 L21.48 10.5 L21.48 13.5 L18.99 13.74 L18.17 15.71 L19.77 17.64 L17.64 19.77 L15.71 18.17 L13.74 18.99 L13.5 21.48 L10.5 21.48 L10.26 18.99 L8.29 18.17 L6.36 19.77 L4.23 17.64 L5.83 15.71 L5.01 13.74 L2.52 13.5 L2.52 10.5 L5.01 10.26 L5.83 8.29 L4.23 6.36 L6.36 4.23 L8.29 5.83Z" />
    <circle cx="12" cy="12" r="3" />
  </Icon>
);

export const CornerDownIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M18 4v8a3.5 3.5 0 0 1-3.5 3.5H6" />
    <path d="m10 11.5-4 4 4 4" />
  </Icon>
);
