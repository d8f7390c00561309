// M1 card fixtures: a readable JSON file turned into the card's 64 blocks.
//
// A fixture is one JSON object, every key optional; what it leaves out is as
// on a factory-fresh card (keys FFFFFFFFFFFF, transport access bits, data
// blocks zero):
//   "serial":  8 hexadecimal digits; block 0 begins with these four bytes,
//              and the reader reports them as the serial number, the first
//              byte the most significant
//   "sectors": {"1": {"keyA": "A0A1A2A3A4A5", "keyB": "B0B1B2B3B4B5",
//              "access": "7F0788", "gpb": "69"}, ...}: per sector 0 to 15
//              its keys (12 hex digits), its three access bytes (6 hex
//              digits, checked against their inverted copies) and its
//              general-purpose byte
//   "blocks":  {"4": "00112233445566778899AABBCCDDEEFF", ...}: data blocks
//              (not block 0, not a sector's trailer) as 32 hex digits
#pragma once

#include <string>

#include "platform/env.h"
#include "sim/core/m1_card.h"

namespace pelquin::sim {

// Builds the card from a fixture's JSON text; a one-line reason on failure.
platform::Status M1CardFromFixture(const std::string& json_text, M1Card* card);

}  // namespace pelquin::sim
