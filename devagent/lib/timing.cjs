'use strict';
// Delays of the simulated service, in milliseconds at normal speed.
//
// The product launches the agent with a fixed, short environment, so these
// defaults are what a person sees. Tests launch the agent themselves and set
// DUVOVU_DEVAGENT_SPEED to a factor (for example 50) that divides every delay.

const SERVICE_TICK_MS = 1000; // how often the simulated service looks for due work
const FOLDER_REQUEST_DELAY_MS = 6000; // sharing -> the folder runtime request appears
const FILE_REQUEST_DELAY_MS = 12000; // sharing -> the file runtime request appears
const READ_INTERVAL_MS = 15000; // between two reads of one approved request
const SYNC_INTERVAL_MS = 60000; // between two checks with the service (rescan, lastSync)
const RECEIPT_DELAY_MS = 5000; // queued browser job -> its reviewed result

const SPEED_VARIABLE = 'DUVOVU_DEVAGENT_SPEED';
const MAX_SPEED = 10000;

function speedFactor(env) {
  const speed = Number(env[SPEED_VARIABLE]);
  if (!Number.isFinite(speed) || speed < 1) return 1;
  return Math.min(speed, MAX_SPEED);
}

function timings(env = process.env) {
  const factor = speedFactor(env);
  const scaled = (ms) => Math.max(1, Math.round(ms / factor));
  return {
    tick: scaled(SERVICE_TICK_MS),
    folderRequestDelay: scaled(FOLDER_REQUEST_DELAY_MS),
    fileRequestDelay: scaled(FILE_REQUEST_DELAY_MS),
    readInterval: scaled(READ_INTERVAL_MS),
    syncInterval: scaled(SYNC_INTERVAL_MS),
    receiptDelay: scaled(RECEIPT_DELAY_MS),
  };
}

module.exports = { timings, SPEED_VARIABLE };
