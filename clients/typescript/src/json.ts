// JSON as the client writes it to tamrix-core and reads the caller's values back.
//
// The writer refuses, before anything is sent, every value that tamrix-core would answer with a
// decoding fault (-32700, whose reply carries "id":null and so matches no call) or that it would
// change on the way: a number that is not finite, a string with a lone surrogate (which JSON can
// only write as an escape that names no character), nesting deeper than the service reads, and
// a bigint outside the service's integer range (it would read it as a double).
//
// The reader keeps integers exact: an integer written without fraction or exponent whose value
// lies outside JavaScript's safe range comes back as a bigint, every other number as a number.

export type JsonValue = null | boolean | number | bigint | string | JsonValue[] | JsonObject;
export interface JsonObject {
  [member: string]: JsonValue;
}

// tamrix-core reads arrays and objects nested at most this many levels, the request itself
// counting as the first.
export const maxRequestDepth = 127;

// The integers that tamrix-core reads as integers: signed 64-bit when negative, else unsigned.
const smallestInteger = -(2n ** 63n);
const largestInteger = 2n ** 64n - 1n;

// With the u flag a surrogate pair is one code point, so this finds only lone halves.
const loneSurrogate = /[\uD800-\uDFFF]/u;

function writeString(text: string, where: string): string {
  if (loneSurrogate.test(text)) {
    throw new TypeError(`${where}: a string with a lone surrogate has no JSON form`);
  }
  return JSON.stringify(text);
}

function isPlainObject(value: object): boolean {
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

// The JSON text of `value`, which sits at nesting level `depth` of a request (params are at
// level 2). Throws a TypeError or RangeError naming the first value that cannot be sent.
export function writeJson(value: unknown, depth: number, where = "params"): string {
  switch (typeof value) {
    case "boolean":
      return value ? "true" : "false";
    case "number":
      if (!Number.isFinite(value)) {
        throw new TypeError(`${where}: ${String(value)} has no JSON form`);
      }
      // JSON.stringify writes the shortest digits that read back as the same double, which
      // tamrix-core reads as a different integer (2^60 as 1152921504606847000): an integer
      // beyond the safe range that tamrix-core reads as an integer goes out as its exact digits.
      if (Number.isInteger(value) && !Number.isSafeInteger(value)) {
        const exact = BigInt(value);
        if (exact >= smallestInteger && exact <= largestInteger) return exact.toString();
      }
      return JSON.stringify(value);
    case "bigint":
      if (value < smallestInteger || value > largestInteger) {
        throw new RangeError(`${where}: ${value} is outside the 64-bit integers tamrix-core reads`);
      }
      return value.toString();
    case "string":
      return writeString(value, where);
    case "object":
      break;
    default:
      throw new TypeError(`${where}: a value of type ${typeof value} has no JSON form`);
  }
  if (value === null) {
    return "null";
  }
  if (depth > maxRequestDepth) {
    throw new RangeError(`${where}: nested deeper than ${maxRequestDepth} levels`);
  }
  if (Array.isArray(value)) {
    const items: unknown[] = value;
    return `[${items.map((item, i) => writeJson(item, depth + 1, `${where}[${i}]`)).join(",")}]`;
  }
  if (!isPlainObject(value)) {
    throw new TypeError(`${where}: only plain objects and arrays can be sent`);
  }
  const members = Object.entries(value).map(([name, member]) => {
    const path = `${where}.${name}`;
    if (member === undefined) {
      throw new TypeError(`${path}: undefined has no JSON form`);
    }
    return `${writeString(name, path)}:${writeJson(member, depth + 1, path)}`;
  });
  return `{${members.join(",")}}`;
}

const numberPattern = /-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/y;

// Reads one JSON text, keeping unsafe integers exact as bigints. Throws a SyntaxError on text
// that is not JSON.
export function readJson(text: string): JsonValue {
  let at = 0;

  const fail = (what: string): never => {
    throw new SyntaxError(`${what} at offset ${at}`);
  };
  const skipSpace = (): void => {
    while (at < text.length && " \t\n\r".includes(text.charAt(at))) at++;
  };
  const literal = (word: string, value: JsonValue): JsonValue => {
    if (!text.startsWith(word, at)) fail("expected a value");
    at += word.length;
    return value;
  };
  const string = (): string => {
    const start = at;
    at++;
    while (at < text.length && text.charAt(at) !== '"') {
      at += text.charAt(at) === "\\" ? 2 : 1;
    }
    if (at >= text.length) fail("unterminated string");
    at++;
    return JSON.parse(text.slice(start, at)) as string;
  };
  const number = (): number | bigint => {
    numberPattern.lastIndex = at;
    const match = numberPattern.exec(text);
    if (match === null) return fail("expected a value");
    const written = match[0];
    at += written.length;
    const value = Number(written);
    const integer = match[2] === undefined && match[3] === undefined;
    return integer && !Number.isSafeInteger(value) ? BigInt(written) : value;
  };
  const value = (): JsonValue => {
    skipSpace();
    const c = text.charAt(at);
    if (c === "{") {
      at++;
      const object: JsonObject = {};
      skipSpace();
      if (text.charAt(at) === "}") {
        at++;
        return object;
      }
      for (;;) {
        skipSpace();
        if (text.charAt(at) !== '"') fail("expected a member name");
        const name = string();
        skipSpace();
        if (text.charAt(at) !== ":") fail("expected ':'");
        at++;
        // Defined, not assigned, so that a member named "__proto__" stays a member.
        Object.defineProperty(object, name, {
          value: value(),
          enumerable: true,
          writable: true,
          configurable: true,
        });
        skipSpace();
        const next = text.charAt(at++);
        if (next === "}") return object;
        if (next !== ",") fail("expected ',' or '}'");
      }
    }
    if (c === "[") {
      at++;
      const array: JsonValue[] = [];
      skipSpace();
      if (text.charAt(at) === "]") {
        at++;
        return array;
      }
      for (;;) {
        array.push(value());
        skipSpace();
        const next = text.charAt(at++);
        if (next === "]") return array;
        if (next !== ",") fail("expected ',' or ']'");
      }
    }
    if (c === '"') return string();
    if (c === "t") return literal("true", true);
    if (c === "f") return literal("false", false);
    if (c === "n") return literal("null", null);
    return number();
  };

  const result = value();
  skipSpace();
  if (at !== text.length) fail("trailing characters");
  return result;
}
