#pragma once
// Thread: main. The AI tab's "Voice and languages" section: the person's own keys
// for the cloud voice services, one row each with what the service is used for
// and where a key is made. A save that finds only blanks changes nothing; after
// each save every service's saved state is read again.

#include <map>
#include <set>

#include "settings/AISettingsSection.h"
#include "voice/service/VoiceService.h"

class QLabel;

namespace brevanto {

class AppModel;
class KeyFailures;
class KeyRow;

class VoiceKeysSection : public AISettingsSection {
  Q_OBJECT
 public:
  VoiceKeysSection(AppModel& app, KeyFailures& failures, QWidget* parent = nullptr);

  void appeared() override;

  // "**Used for:** <uses> [Get a key](<key page>)".
  static QString usedForText(VoiceServiceID service);

  KeyRow* keyRow(VoiceServiceID service) const { return rows_.at(service); }
  QLabel* usedFor(VoiceServiceID service) const { return notes_.at(service); }
  // The services whose key is saved, as the rows show it.
  std::set<VoiceServiceID> savedVoiceKeys() const;

 private:
  void refreshAll();

  std::map<VoiceServiceID, KeyRow*> rows_;
  std::map<VoiceServiceID, QLabel*> notes_;
};

}  // namespace brevanto
