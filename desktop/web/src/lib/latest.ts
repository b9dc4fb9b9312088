// Answers that come back after a newer request was sent (or after the state they were
// asked for was reset) must not overwrite what the newer request shows. Each request takes
// a ticket; only the newest ticket lets its answers through.
import { useState } from 'react';

/** Wraps an answer handler so that it runs only while its request is still the newest. */
export type Fresh = <A extends unknown[]>(handler: (...args: A) => void) => (...args: A) => void;

export interface Latest {
  /** Starts a request: from now on the answers of every earlier one are dropped. */
  begin(): Fresh;
  /** Drops the answers of every request so far, without starting a new one. */
  drop(): void;
}

export function latest(): Latest {
  let newest = 0;
  return {
    begin() {
      const ticket = ++newest;
      return (handler) =>
        (...args) => {
          if (ticket === newest) handler(...args);
        };
    },
    drop() {
      newest += 1;
    },
  };
}

/** One `Latest` for the life of a component, kept outside its render state. */
export function useLatest(): Latest {
  const [one] = useState(latest);
  return one;
}
