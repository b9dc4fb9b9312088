export { Picker, readStart, FRESH_START, type PickerProps, type PickerStart } from './Picker';
export { PickerPage } from './PickerPage';
export * from './model';
export { clickWhat, enterWhat, keyAction, canMoveSideways } from './keys';
