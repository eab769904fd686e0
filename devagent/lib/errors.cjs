'use strict';

// An error whose message is a finished English sentence for the person using
// Duvovu; the pipe passes it on as the `error` text of the answer.
class AgentError extends Error {}

function fail(text) {
  throw new AgentError(text);
}

function isText(value, { max = 1024 } = {}) {
  return typeof value === 'string' && value.trim() !== '' && value.length <= max;
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

module.exports = { AgentError, fail, isText, isPlainObject };
