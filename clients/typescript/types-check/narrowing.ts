// What must compile: a status narrows on signedIn, then on offline and expired.
import type { Status } from "../src/index.js";

export function describe(status: Status): string {
  if (status.signedIn) {
    if ("offline" in status) {
      const offline: true = status.offline;
      return `offline ${String(offline)}`;
    }
    return `signed in as ${String(status.user.email)}`;
  }
  if ("expired" in status) {
    const expired: true = status.expired;
    return `expired ${String(expired)}`;
  }
  const signedOut: false = status.signedIn;
  return `signed out ${String(signedOut)}`;
}
