#pragma once

#include <vector>

#include "cloud/cloud_backend.h"

// The cloud's query rules on the client side: which document a query takes and in which order.
// The in-memory backend answers queries with them; the real client orders what a listener holds.
namespace cloud {

// The collection path of a document path ("a/b/c/d" -> "a/b/c"), "" for a malformed path.
QString parentCollection(const QString& documentPath);
// Segments are non-empty and a document path has an even count of them.
bool isDocumentPath(const QString& path);
bool isCollectionPath(const QString& path);

bool queryMatches(const Query& query, const DocumentSnapshot& document);
// Ordered by the query's fields (then by path), cut to its limit.
void orderForQuery(const Query& query, std::vector<DocumentSnapshot>& documents);

// The same documents with the same data, in the same order.
bool sameSnapshots(const std::vector<DocumentSnapshot>& a, const std::vector<DocumentSnapshot>& b);

// A merge: each field of `changes` replaces the field of `target`, and a map merges into a map
// field by field.
void mergeInto(ValueMap& target, const ValueMap& changes);
// Replaces the server-time markers with `now`.
void resolveServerTimestamps(ValueMap& data, const core::DateTime& now);

}  // namespace cloud
