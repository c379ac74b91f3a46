// The typed client of tamrix-core: the service (Core), the lock probe, and the JSON rules.
export * from "./client.js";
export * from "./lock_probe.js";
export { readJson, writeJson, maxRequestDepth, type JsonObject, type JsonValue } from "./json.js";
