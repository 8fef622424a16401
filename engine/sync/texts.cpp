/*
 * Turns a sync outcome into the sentence a person reads, in English or Italian. One function does
 * all of it: the language picks the side of each pair and the enumerator picks the pair, so it
 * holds no state and calls can come in any order. The wording is fixed, with no place for a device
 * name, address or error detail, so a caller that has such details must add them itself.
 */
#include "sync/texts.hpp"

namespace tavlo::engine::sync {

// Returns a fresh string on each call, which the caller owns. A new enumerator in Text needs a
// case here with both wordings, or its callers get an empty message.
std::string text(const std::string& language, Text t) {
  // The match is exact: "en" gives English, while "EN", "en-GB" or an empty string gives Italian,
  // which is the fallback for whatever else is passed.
  const bool en = language == "en";
  switch (t) {
    case Text::no_syncthing:
      return en ? "Sync between computers needs Syncthing, which is not installed on this computer."
                : "La sincronizzazione tra computer ha bisogno di Syncthing, che su questo computer non è installato.";
    case Text::syncthing_down:
      return en ? "Sync is not available right now: Syncthing does not answer on this computer. Try again shortly."
                : "La sincronizzazione ora non è disponibile: Syncthing non risponde su questo computer. Riprova tra poco.";
    case Text::bad_ticket:
      return en ? "This invite code is not valid: it is incomplete or has been changed. Copy it again from the other computer."
                : "Questo codice di invito non è valido: è incompleto o è stato modificato. Copialo di nuovo dall'altro computer.";
    case Text::own_ticket:
      return en ? "This is this computer's own invite code: paste it into the Archivio on the other computer."
                : "Questo è il codice di invito di questo computer: incollalo nell'Archivio dell'altro computer.";
    case Text::ticket_used:
      return en ? "This invite code has already been used. Create a new one on the other computer."
                : "Questo codice di invito è già stato usato. Creane uno nuovo sull'altro computer.";
    case Text::linked_elsewhere:
      // The pieces of a long literal are joined with nothing between them, so the space before
      // each break must stay: without it this one would read "on thecomputer".
      return en ? "This archive is already linked to other computers: create an invite code here and paste it on the "
                  "computer you want to add."
                : "Questo archivio è già collegato ad altri computer: crea qui un codice di invito e incollalo sul "
                  "computer da aggiungere.";
    case Text::wrong_device:
      return en ? "At the address of the code answers a computer other than the one that created it: connection refused."
                : "All'indirizzo del codice risponde un computer diverso da quello che lo ha creato: collegamento rifiutato.";
    case Text::not_accepted:
      // One message covers both a used and an unknown code; the inviting side has refused_used and
      // refused_invalid to tell them apart.
      return en ? "The computer that created the code did not accept this one: the code has already been used or is not "
                  "valid. Create a new one on that computer."
                : "Il computer che ha creato il codice non ha accettato questo computer: il codice è già stato usato o non "
                  "è valido. Creane uno nuovo su quel computer.";
    case Text::unreachable:
      return en ? "We can't reach the computer that created the code: check that it is on, with the Archivio open and "
                  "sync on, and on a network this computer sees."
                : "Non raggiungiamo il computer che ha creato il codice: controlla che sia acceso, con l'Archivio aperto e "
                  "la sincronizzazione attiva, e in una rete che questo computer vede.";
    case Text::no_address:
      return en ? "This computer has no network address another computer could reach: connect it to a network first."
                : "Questo computer non ha un indirizzo di rete che un altro computer possa raggiungere: collegalo prima a "
                  "una rete.";
    // This text and the two after it are fragments, lower case at the start and with no full stop,
    // unlike the full sentences elsewhere. Keep both languages in that form.
    case Text::refused_used:
      return en ? "refused: it showed an invite code that another computer has already used"
                : "rifiutato: ha presentato un codice di invito già usato da un altro computer";
    case Text::refused_invalid:
      return en ? "refused: it showed an invite code that this computer did not create"
                : "rifiutato: ha presentato un codice di invito che questo computer non ha creato";
    case Text::refused_no_code:
      return en ? "refused: it asked to connect without an invite code"
                : "rifiutato: ha chiesto di collegarsi senza un codice di invito";
    case Text::busy:
      return en ? "Another invite code is being connected: wait for it to finish."
                : "Si sta già collegando un altro codice di invito: aspetta che finisca.";
  }
  // Reached only by a value outside the enumerators handled above, such as an integer cast to
  // Text; the result is then empty. With no default label in the switch, a compiler can warn about
  // an enumerator left out.
  return {};
}

}  // namespace tavlo::engine::sync
