/**
 *
 * Processor architecture of the build: "aarch64", "x86_64".
 *
 */
export type StringTXPIvVY2 = string;
/**
 *
 * Operating system of the build: "macos", "linux".
 *
 */
export type StringY5QY2065 = string;
export type IntegerETl6Hlmf = 1;
export type StringRiNkvWXE = "0.1.0";
export type IntegerRLmQ4W5C = number;
export type Token = string;
export type NoToken = null;
/**
 *
 * The stored token exactly as stored (it may be empty), or null when none is stored.
 *
 */
export type StoredToken = Token | NoToken;
export type BooleanTS6TJBzP = false;
/**
 *
 * No token is stored (or it has just been removed).
 *
 */
export interface SignedOut {
  signedIn: BooleanTS6TJBzP;
}
export type BooleanTujiZgDv = true;
export type AnyL9Fw4VUO = any;
/**
 *
 * Copied from the account server's session answer: each member has whatever JSON type the server gave it (usually a string), and is null when the server left it out.
 *
 */
export interface ObjectOfAnyL9Fw4VUOAnyL9Fw4VUOAnyL9Fw4VUOAnyL9Fw4VUOQutmYqDl {
  email: AnyL9Fw4VUO;
  id: AnyL9Fw4VUO;
  image: AnyL9Fw4VUO;
  name: AnyL9Fw4VUO;
}
/**
 *
 * The account server confirmed the session.
 *
 */
export interface SignedIn {
  signedIn: BooleanTujiZgDv;
  user: ObjectOfAnyL9Fw4VUOAnyL9Fw4VUOAnyL9Fw4VUOAnyL9Fw4VUOQutmYqDl;
}
/**
 *
 * A token is stored but the account server could not be reached.
 *
 */
export interface Offline {
  offline: BooleanTujiZgDv;
  signedIn: BooleanTujiZgDv;
}
/**
 *
 * A token is stored but the account server does not accept its session; it stays stored until account.logout or a new sign-in.
 *
 */
export interface Expired {
  expired: BooleanTujiZgDv;
  signedIn: BooleanTS6TJBzP;
}
/**
 *
 * Lifetime of the code in seconds, always written with a fraction (900.0).
 *
 */
export type NumberOv7XsHso = number;
/**
 *
 * The verification page, on the account server's origin, with client=desktop in its query.
 *
 */
export type StringV9BduqdC = string;
/**
 *
 * The code to show to the user.
 *
 */
export type String9U6QiLMI = string;
export type IntegerVdpwaBxF = number;
export interface ObjectOfStringRiNkvWXEIntegerETl6HlmfStringY5QY2065StringTXPIvVY2F3WTNXDt {
  arch: StringTXPIvVY2;
  platform: StringY5QY2065;
  protocol: IntegerETl6Hlmf;
  version: StringRiNkvWXE;
}
export interface ObjectOfIntegerRLmQ4W5CMYdynz9Z {
  slept: IntegerRLmQ4W5C;
}
export interface ObjectOfStoredTokenEa3QqOI8 {
  token: StoredToken;
}
export type OneOfExpiredOfflineSignedInSignedOutY81X46CU = SignedOut | SignedIn | Offline | Expired;
export interface ObjectOfString9U6QiLMIStringV9BduqdCNumberOv7XsHsoAxjCutsq {
  expiresIn: NumberOv7XsHso;
  url: StringV9BduqdC;
  userCode: String9U6QiLMI;
}
export interface ObjectOfBooleanTujiZgDvIHJ0FuzI {
  cancelled: BooleanTujiZgDv;
}
/**
 *
 * Generated! Represents an alias to any of the provided schemas
 *
 */
export type AnyOfIntegerVdpwaBxFObjectOfStringRiNkvWXEIntegerETl6HlmfStringY5QY2065StringTXPIvVY2F3WTNXDtAnyL9Fw4VUOObjectOfIntegerRLmQ4W5CMYdynz9ZObjectOfStoredTokenEa3QqOI8OneOfExpiredOfflineSignedInSignedOutY81X46CUSignedOutObjectOfString9U6QiLMIStringV9BduqdCNumberOv7XsHsoAxjCutsqOneOfExpiredOfflineSignedInSignedOutY81X46CUObjectOfBooleanTujiZgDvIHJ0FuzI = IntegerVdpwaBxF | ObjectOfStringRiNkvWXEIntegerETl6HlmfStringY5QY2065StringTXPIvVY2F3WTNXDt | AnyL9Fw4VUO | ObjectOfIntegerRLmQ4W5CMYdynz9Z | ObjectOfStoredTokenEa3QqOI8 | OneOfExpiredOfflineSignedInSignedOutY81X46CU | SignedOut | ObjectOfString9U6QiLMIStringV9BduqdCNumberOv7XsHsoAxjCutsq | ObjectOfBooleanTujiZgDvIHJ0FuzI;
export type CoreHello = () => Promise<ObjectOfStringRiNkvWXEIntegerETl6HlmfStringY5QY2065StringTXPIvVY2F3WTNXDt>;
export type CoreEcho = () => Promise<AnyL9Fw4VUO>;
export type CoreSleep = (ms?: IntegerVdpwaBxF) => Promise<ObjectOfIntegerRLmQ4W5CMYdynz9Z>;
export type AccountToken = () => Promise<ObjectOfStoredTokenEa3QqOI8>;
export type AccountStatus = () => Promise<OneOfExpiredOfflineSignedInSignedOutY81X46CU>;
export type AccountLogout = () => Promise<SignedOut>;
export type AccountLoginStart = () => Promise<ObjectOfString9U6QiLMIStringV9BduqdCNumberOv7XsHsoAxjCutsq>;
export type AccountLoginWait = () => Promise<OneOfExpiredOfflineSignedInSignedOutY81X46CU>;
export type AccountLoginCancel = () => Promise<ObjectOfBooleanTujiZgDvIHJ0FuzI>;