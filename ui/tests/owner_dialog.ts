import type * as Framework from '../src/transport/framework';

/** Who answers the native message box in a test: the answer to give, and every question asked. */
export interface StandInOwner {
  yes: boolean;
  asked: string[];
}

/**
 * The framework module with its message box answered by `owner`, for `vi.mock` (the factory
 * imports this module, as it runs before the test file's own imports).
 */
export function answeredBy(framework: typeof Framework, owner: StandInOwner): typeof Framework {
  return {
    ...framework,
    confirmDialog: (text: string) => {
      owner.asked.push(text);
      return Promise.resolve(owner.yes);
    },
  };
}
