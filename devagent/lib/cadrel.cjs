'use strict';
// The accounting connector for Tally, simulated. Live access stays off unless
// the configuration is saved with options.liveEnabled true; with live access
// on, the "simulator" mode verifies the company at once, while real Tally
// cannot be reached from the development agent.

const { fail, isText, isPlainObject } = require('./errors.cjs');

const MAX_TEXT = 200;

function optionalBoolean(value, message) {
  if (value !== undefined && value !== null && typeof value !== 'boolean') fail(message);
  return value === true;
}

// Checks a `cadrelConfigure` value -> the connector record to keep.
function readConfiguration(value, previous, now) {
  if (!isPlainObject(value) || !isPlainObject(value.config)) {
    fail('Paste the connector configuration as a JSON object.');
  }
  const { config } = value;
  const options = value.options ?? {};
  if (!isPlainObject(options)) fail('The connector options must be a JSON object.');
  const liveEnabled = optionalBoolean(options.liveEnabled, 'Set liveEnabled to true or false.');

  const company = config.company;
  if (!isPlainObject(company) || !isText(company.name, { max: MAX_TEXT })) {
    fail("The configuration needs company.name, the Tally company's name.");
  }
  if (!isText(company.guid, { max: MAX_TEXT })) {
    fail("The configuration needs company.guid, the Tally company's identifier.");
  }
  if (!isText(config.tenantId, { max: MAX_TEXT })) {
    fail('The configuration needs tenantId, the Corvanta tenant it is bound to.');
  }
  if (config.mode !== undefined && config.mode !== 'simulator') {
    fail('The configuration\'s mode must be "simulator" or left out.');
  }
  const writesEnabled = optionalBoolean(config.writesEnabled, 'Set writesEnabled to true or false.');

  const simulator = config.mode === 'simulator';
  const companyVerified = liveEnabled && simulator;
  return {
    company: { name: company.name, guid: company.guid },
    tenantId: config.tenantId,
    simulator,
    writesEnabled,
    liveEnabled,
    companyVerified,
    paused: previous?.paused ?? false,
    lastSync: companyVerified ? now : null,
  };
}

function status(connector) {
  if (!connector) {
    return { configured: false, companyVerified: false, code: 'not_configured', writesEnabled: false, paused: false };
  }
  const doc = {
    configured: true,
    companyVerified: connector.companyVerified,
    // Writes need live access; with it off nothing can reach Tally.
    writesEnabled: connector.liveEnabled && connector.writesEnabled,
    code: !connector.liveEnabled ? 'live_disabled' : connector.companyVerified ? 'ready' : 'tally_unreachable',
    company: { ...connector.company },
    tenantId: connector.tenantId,
    paused: connector.paused,
  };
  if (connector.simulator) doc.mode = 'simulator';
  if (connector.lastSync) doc.lastSync = connector.lastSync;
  return doc;
}

module.exports = { readConfiguration, status };
