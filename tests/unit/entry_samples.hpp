#pragma once
// The sample entry the tests share: an entry in the compact layout, on one line.

namespace quorvet {

inline constexpr const char* kWorkedEntry =
    R"({"id":"3f2b8c1e-9a4d-4e7b-8c21-5d6e7f809a1b","template_type":"habit","title":"Morning run",)"
    R"("description":"","tags":["health","outdoor"],"frequency":"daily","status":"Active",)"
    R"("event_date":null,"details":{"distance_km":5,"goal":"10k"},)"
    R"("created_at":"2025-03-14T07:30:12.123456789Z","updated_at":"2025-03-15T06:05:00.250Z"})";

}  // namespace quorvet
