export type JsonString = string;
export type JsonNumber = number;
export type JsonBoolean = boolean;
export type JsonNull = null;
export type JsonArray = any[];
export interface JsonObject { [key: string]: any; }
/**
 *
 * Processor architecture of the build: "aarch64", "x86_64".
 *
 */
export type Arch = string;
/**
 *
 * Operating system of the build: "macos", "linux".
 *
 */
export type Platform = string;
export type ProtocolVersion = 1;
export type ServiceVersion = "0.1.0";
export type SleptMilliseconds = number;
export type StoredToken = string;
export type NoToken = null;
/**
 *
 * The stored token exactly as stored (it may be empty), or null when none is stored.
 *
 */
export type Token = StoredToken | NoToken;
export type SignedOutFlag = false;
/**
 *
 * No token is stored (or it has just been removed).
 *
 */
export interface SignedOutStatus {
  signedIn: SignedOutFlag;
}
export type SignedInFlag = true;
/**
 *
 * Any JSON value.
 *
 */
export type JsonValue = JsonString | JsonNumber | JsonBoolean | JsonNull | JsonArray | JsonObject;
/**
 *
 * Copied from the account server's session answer: each member has whatever JSON type the server gave it (usually a string), and is null when the server left it out.
 *
 */
export interface User {
  email: JsonValue;
  id: JsonValue;
  image: JsonValue;
  name: JsonValue;
}
/**
 *
 * The account server confirmed the session.
 *
 */
export interface SignedInStatus {
  signedIn: SignedInFlag;
  user: User;
}
export type OfflineFlag = true;
/**
 *
 * A token is stored but the account server could not be reached.
 *
 */
export interface OfflineStatus {
  offline: OfflineFlag;
  signedIn: SignedInFlag;
}
export type ExpiredFlag = true;
/**
 *
 * A token is stored but the account server does not accept its session; it stays stored until account.logout or a new sign-in.
 *
 */
export interface ExpiredStatus {
  expired: ExpiredFlag;
  signedIn: SignedOutFlag;
}
/**
 *
 * Lifetime of the code in seconds, always written with a fraction (900.0).
 *
 */
export type ExpiresInSeconds = number;
/**
 *
 * The verification page, on the account server's origin, with client=desktop in its query.
 *
 */
export type VerificationUrl = string;
/**
 *
 * The code to show to the user.
 *
 */
export type UserCode = string;
export type CancelledFlag = true;
export type Milliseconds = number;
export interface Hello {
  arch: Arch;
  platform: Platform;
  protocol: ProtocolVersion;
  version: ServiceVersion;
}
export interface Slept {
  slept: SleptMilliseconds;
}
export interface TokenResult {
  token: Token;
}
export type StatusResult = SignedOutStatus | SignedInStatus | OfflineStatus | ExpiredStatus;
export interface LoginStarted {
  expiresIn: ExpiresInSeconds;
  url: VerificationUrl;
  userCode: UserCode;
}
export interface LoginCancelled {
  cancelled: CancelledFlag;
}
/**
 *
 * Generated! Represents an alias to any of the provided schemas
 *
 */
export type AnyOfJsonValueMillisecondsHelloJsonValueSleptTokenResultStatusResultSignedOutStatusLoginStartedStatusResultLoginCancelled = JsonValue | Milliseconds | Hello | Slept | TokenResult | StatusResult | SignedOutStatus | LoginStarted | LoginCancelled;
export type CoreHello = () => Promise<Hello>;
export type CoreEcho = (value?: JsonValue) => Promise<JsonValue>;
export type CoreSleep = (ms?: Milliseconds) => Promise<Slept>;
export type AccountToken = () => Promise<TokenResult>;
export type AccountStatus = () => Promise<StatusResult>;
export type AccountLogout = () => Promise<SignedOutStatus>;
export type AccountLoginStart = () => Promise<LoginStarted>;
export type AccountLoginWait = () => Promise<StatusResult>;
export type AccountLoginCancel = () => Promise<LoginCancelled>;