import { errorText, fireAndForget, isProblem, toProblem } from './problems';

describe('problems', () => {
  it.each([
    [{ kind: 'offline', message: 'x' }, true],
    [{ kind: 'offline' }, false],
    ['No API key.', false],
    [null, false],
  ])('isProblem(%o) is %s', (value, expected) => {
    expect(isProblem(value)).toBe(expected);
  });

  it.each([
    ['No API key.', { kind: 'other', message: 'No API key.' }],
    [{ kind: 'offline', message: 'Vek could not be reached.' }, { kind: 'offline', message: 'Vek could not be reached.' }],
    // An Error shows its message, not "Error: ...".
    [new Error('cut off'), { kind: 'other', message: 'cut off' }],
    [42, { kind: 'other', message: '42' }],
  ])('toProblem(%o)', (error, expected) => {
    expect(toProblem(error)).toEqual(expected);
    expect(errorText(error)).toBe(expected.message);
  });

  it('logs a forgotten call that fails, and nothing for one that succeeds', async () => {
    const log = vi.fn();
    fireAndForget(Promise.reject(new Error('window is gone')), log);
    fireAndForget(Promise.resolve(1), log);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith('bridge call failed:', 'window is gone');
  });
});
