'use strict';
// Pairing with the simulated Corvanta service. Codes it accepts (see README):
//   CORV-Bxxx-xxxx  connects to a business ("Lindqvist & Co. Accounting")
//   CORV-Axxx-xxxx  connects to an administrator
//   CORV-EXPIRED... refused as expired
//   anything else   refused as a wrong code
// x is a letter or digit; codes are read without regard to case or to
// surrounding spaces. An address whose host ends in ".invalid" cannot be reached.

const crypto = require('node:crypto');
const { fail } = require('./errors.cjs');

const CODE = /^CORV-([A-Z0-9])[A-Z0-9]{3}-[A-Z0-9]{4}$/;
const BUSINESS_NAME = 'Lindqvist & Co. Accounting';
const BUSINESS_MAX_FILE_BYTES = 10 * 1024 * 1024;
const ADMINISTRATOR_MAX_FILE_BYTES = 25 * 1024 * 1024;
const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);
const MAX_NAME = 64;

function checkAddress(text) {
  if (typeof text !== 'string' || text.trim() === '') fail('Enter the address of your Corvanta service.');
  let url;
  try {
    url = new URL(text.trim());
  } catch {
    fail('Enter a full address, such as https://corvanta.example.com.');
  }
  const local = url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname);
  if (url.protocol !== 'https:' && !local) fail('Use an https address. Plain http is accepted only for localhost.');
  if (url.username || url.password) fail('Remove the user name and password from the address.');
  if (url.search || url.hash) fail('Remove the part after ? or # from the address.');
  return { url: url.origin + url.pathname.replace(/\/+$/, ''), hostname: url.hostname };
}

function checkComputerName(text) {
  const name = typeof text === 'string' ? text.trim() : '';
  if (name === '') fail('Enter a name for this computer.');
  if (name.length > MAX_NAME) fail(`Use a computer name of at most ${MAX_NAME} characters.`);
  if (/\p{Cc}/u.test(name)) fail('Use a computer name without control characters.');
  return name;
}

// -> { connection, maxFileBytes } for an accepted pairing request.
function pair(value) {
  const request = value !== null && typeof value === 'object' ? value : {};
  const { url, hostname } = checkAddress(request.url);
  const name = checkComputerName(request.name);
  const code = typeof request.code === 'string' ? request.code.trim().toUpperCase() : '';
  if (code === '') fail('Enter the connection code from Corvanta.');
  if (hostname.endsWith('.invalid')) fail(`Cannot reach Corvanta at ${url}. Check the address and your network, then try again.`);
  if (code.startsWith('CORV-EXPIRED')) fail('This connection code has expired. Ask Corvanta for a new one.');
  const kind = CODE.exec(code)?.[1];
  if (kind !== 'A' && kind !== 'B') fail('This connection code is not valid. Check it and try again.');

  const connection = { name, url, deviceId: `dev-${crypto.randomUUID()}` };
  if (kind === 'B') {
    connection.scope = 'business';
    connection.serverName = BUSINESS_NAME;
    return { connection, maxFileBytes: BUSINESS_MAX_FILE_BYTES };
  }
  connection.scope = 'administrator';
  return { connection, maxFileBytes: ADMINISTRATOR_MAX_FILE_BYTES };
}

module.exports = { pair, BUSINESS_NAME };
