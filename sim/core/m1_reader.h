// The stand-in reader's work with M1 cards, shared by its USB HID and serial
// functions. The card lives in the state folder ("m1-card"); what the reader
// remembers between calls, the selected card and the authenticated sector,
// lives there too ("m1-session"), so it outlasts the link being closed and
// reopened around every call, as on the real reader.
//
// Results: 0 done; 1 no reader on the port; -1 a bad argument (key type
// other than 0, 1, 0x60, 0x61; block outside 0 to 63; a null buffer);
// 0x80 no card in the field; 0x81 no card selected (reset first, also after
// a halt or a failed authentication); 0x82 wrong key; 0x83 the block's
// sector is not authenticated; 0x84 the access bits forbid it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/env.h"
#include "sim/core/m1_card.h"
#include "sim/core/sim_state.h"

namespace pelquin::sim {

inline constexpr int32_t kM1Done = 0;
inline constexpr int32_t kM1NoReader = 1;
inline constexpr int32_t kM1BadArgument = -1;
inline constexpr int32_t kM1NoCard = 0x80;
inline constexpr int32_t kM1NotSelected = 0x81;
inline constexpr int32_t kM1WrongKey = 0x82;
inline constexpr int32_t kM1NotAuthenticated = 0x83;
inline constexpr int32_t kM1AccessDenied = 0x84;

// ---- the card in the state folder ----
std::optional<M1Card> LoadM1Card(SimState& state);
// A new card in the field: the reader forgets any earlier selection.
platform::Status PlaceM1Card(SimState& state, const M1Card& card);
platform::Status RemoveM1Card(SimState& state);
// One line a block, "NN HEX" with the block number in two digits.
std::string M1CardText(const M1Card& card);
std::optional<M1Card> M1CardFromText(const std::string& text);

// ---- the reader's functions; `port` is the one the call names ----
int32_t M1Reset(SimState& state, int32_t port, uint32_t* serial, uint32_t* size);
int32_t M1Authenticate(SimState& state, int32_t port, int32_t key_type, int32_t block,
                       const unsigned char* key);
int32_t M1ReadBlock(SimState& state, int32_t port, int32_t block, unsigned char* data);
int32_t M1WriteBlock(SimState& state, int32_t port, int32_t block, const unsigned char* data);
int32_t M1Halt(SimState& state, int32_t port);

}  // namespace pelquin::sim
