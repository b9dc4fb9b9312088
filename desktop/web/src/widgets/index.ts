import '../styles.css';
export { Icon, type IconProps } from './Icon';
export { ICONS, type IconName } from './icons';
export { Hint, Keys, Spinner, type HintProps, type KeysProps } from './Keys';
export { TONE_HANDS, TONE_NAMES } from './tones';
