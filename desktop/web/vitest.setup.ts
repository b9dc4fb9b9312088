import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

// jsdom has no editing commands; a browser without one answers false, as this does.
if (!('execCommand' in document)) Object.assign(document, { execCommand: () => false });
