// Lines that must not compile: each is marked @ts-expect-error, so tsc fails when one of them
// compiles (an unused directive is an error). Compiled with the rest (tsconfig.json).
import type { LoginStarted, Slept, Status, StoredToken } from "../src/index.js";

// @ts-expect-error signedIn is true or false, never a string
export const signedInNo: Status = { signedIn: "no" };
// @ts-expect-error a token is a string or null
export const numericToken: StoredToken = { token: 5 };
// @ts-expect-error a token is never absent
export const noTokenMember: StoredToken = {};
// @ts-expect-error a signed-in status names its user
export const signedInWithoutUser: Status = { signedIn: true };
// @ts-expect-error an offline status is signed in
export const offlineSignedOut: Status = { offline: true, signedIn: false };
// @ts-expect-error an expired session is signed out
export const expiredSignedIn: Status = { expired: true, signedIn: true };
// @ts-expect-error slept is a number
export const sleptText: Slept = { slept: "10" };
// @ts-expect-error expiresIn is a number
export const startedText: LoginStarted = { expiresIn: "900", url: "u", userCode: "C" };

// Narrowing on signedIn leaves the signed-out replies without a user.
export function userOfSignedOut(status: Status): unknown {
  if (status.signedIn === false) {
    // @ts-expect-error a signed-out status has no user
    return status.user;
  }
  return undefined;
}
