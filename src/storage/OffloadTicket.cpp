/*
 * Converts a move ticket to and from JSON and keeps it as one file in the bundle folder. Decoding
 * and encoding walk the same field table, so a key changed there changes for both.
 */
#include "storage/OffloadTicket.h"

#include <tuple>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "storage/StorageNames.h"

namespace brevanto {

namespace {

const auto kTicketFields = std::tuple{
    field("locationID", &OffloadTicket::locationID),
    field("destinationFolder", &OffloadTicket::destinationFolder),
    field("createdAt", &OffloadTicket::createdAt),
    field("movedTo", &OffloadTicket::movedTo),
};

}  // namespace

OffloadTicket OffloadTicket::fromJson(const Json& j) { return decodeFields<OffloadTicket>(j, kTicketFields); }

Json OffloadTicket::toJson() const { return encodeFields(*this, kTicketFields); }

OffloadTicket OffloadTicket::read(const std::filesystem::path& bundleFolder) {
  // The size cap and the bundle folder go along as the limits for this read.
  return readJsonFile<OffloadTicket>(bundleFolder / kTicketFileName, {largestFileBytes, bundleFolder});
}

void OffloadTicket::write(const std::filesystem::path& bundleFolder) const {
  writeFileAtomically(bundleFolder / kTicketFileName, dumpCompact(toJson()));
}

}  // namespace brevanto
