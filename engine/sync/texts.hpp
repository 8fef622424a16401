// What sync tells the user, in the engine's language.
#pragma once

#include <string>

namespace tavlo::engine::sync {

enum class Text {
  no_syncthing,        // the program is not there
  syncthing_down,      // it does not start or does not answer
  bad_ticket,          // not a code, cut short or changed
  own_ticket,          // this computer's own code
  ticket_used,         // this computer used the code already
  linked_elsewhere,    // joined to other computers through another code
  wrong_device,        // another device answers at the code's addresses
  not_accepted,        // reached, but the inviting computer did not let this one in
  unreachable,         // nothing answered at the code's addresses
  no_address,          // this computer has no address the other could reach
  refused_used,        // (inviting side) a device showed a code that another device used
  refused_invalid,     // (inviting side) a device showed a proof of no code of ours
  refused_no_code,     // (inviting side) a device asked to connect without a code
  busy,                // a join is under way
};

std::string text(const std::string& language, Text t);

}  // namespace tavlo::engine::sync
