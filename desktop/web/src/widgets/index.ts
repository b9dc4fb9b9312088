import '../styles.css';
export { Icon, type IconProps } from './Icon';
export { ICONS, type IconName } from './icons';
export { Hint, Keys, Spinner, type HintProps, type KeysProps } from './Keys';
export { RadioButtons, type RadioButtonsProps, type RadioOption } from './RadioButtons';
export { TONE_HANDS, TONE_NAMES, TONE_OPTIONS } from './tones';
