/*
 * Turns registered patterns into a tree with one node per path segment and walks that tree for
 * each request. The node where a pattern ends holds an index into the list of method tables;
 * dispatch() gets this index from the walk, then lets the table choose a handler. Patterns and
 * request paths are cut by the same helper, so both treat slashes alike. Dispatching takes no
 * lock, so registration has to be finished before requests arrive.
 */
#include "server/router.hpp"

#include <cassert>

namespace quorvet::server {

struct Router::Node {
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> literals;
  std::string param_name;  // non-empty when `param` is set
  std::unique_ptr<Node> param;
  int table = -1;  // index into tables_, or -1 when no route ends here
};

namespace {

// Splits the next segment off `rest`, which is "" or starts with "/".
std::string_view take_segment(std::string_view& rest) noexcept {
  // Drops the leading "/", so `rest` must not be empty here. A trailing slash yields one more,
  // empty segment: "/a/" gives "a" and then "", while "/a" gives only "a".
  rest.remove_prefix(1);
  auto slash = rest.find('/');
  std::string_view segment = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  return segment;
}

// Depth-first match: the literal child first, then the parameter child, undoing the parameter
// when its branch fails further down.
int match(const Router::Node& node, std::string_view rest, PathParams& params) {
  // The path may end on an inner node that no pattern ends at; its -1 sends the caller on to its
  // next branch.
  if (rest.empty()) return node.table;
  std::string_view segment = take_segment(rest);
  for (const auto& [name, child] : node.literals) {
    if (name != segment) continue;
    if (int t = match(*child, rest, params); t >= 0) return t;
  }
  if (node.param && !segment.empty()) {
    // Both are views: the name into the tree node, the value into the path being matched.
    params.push(node.param_name, segment);
    if (int t = match(*node.param, rest, params); t >= 0) return t;
    params.pop();
  }
  return -1;
}

}  // namespace

std::optional<std::string_view> PathParams::get(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < count_; ++i)
    if (values_[i].first == name) return values_[i].second;
  return std::nullopt;
}

void PathParams::push(std::string_view name, std::string_view value) noexcept {
  assert(count_ < kMaxParams);
  values_[count_++] = {name, value};
}

MethodTable& MethodTable::on(std::string_view method, RouteHandler handler) {
  handlers_.emplace_back(std::string(method), std::move(handler));
  append_allow(method);
  if (method == "GET") append_allow("HEAD");
  return *this;
}

void MethodTable::append_allow(std::string_view method) {
  std::string_view rest = allow_;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // Whole names between commas are compared, so a method that is merely part of a longer name is
    // not taken for a duplicate.
    if (rest.substr(0, comma) == method) return;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (!allow_.empty()) allow_.push_back(',');
  allow_.append(method);
}

const RouteHandler* MethodTable::find(std::string_view method) const noexcept {
  const RouteHandler* get = nullptr;
  for (const auto& [name, handler] : handlers_) {
    if (name == method) return &handler;
    // Only remembered, because a HEAD handler registered after GET must still win.
    if (name == "GET") get = &handler;
  }
  return method == "HEAD" ? get : nullptr;
}

// These members are defined here because destroying the root needs the complete Node type, which
// the header only declares.
Router::Router() : root_(std::make_unique<Node>()) {}
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;
Router::~Router() = default;

void Router::route(std::string_view pattern, MethodTable table) {
  assert(pattern.starts_with('/'));
  Node* node = root_.get();
  while (!pattern.empty()) {
    std::string_view segment = take_segment(pattern);
    if (segment.starts_with(':')) {
      assert(segment.size() > 1);
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name.assign(segment.substr(1));
      }
      // Patterns with a common prefix share nodes, so parameters at the same position must have
      // the same name: "/a/:id" and "/a/:key/b" cannot coexist.
      assert(node->param_name == segment.substr(1));
      node = node->param.get();
      continue;
    }
    Node* next = nullptr;
    for (auto& [name, child] : node->literals)
      if (name == segment) next = child.get();
    if (!next) {
      node->literals.emplace_back(std::string(segment), std::make_unique<Node>());
      next = node->literals.back().second.get();
    }
    node = next;
  }
  assert(node->table < 0);
  // Taken before the push, the size is the index the new table is about to get: 0 for the first
  // route.
  node->table = static_cast<int>(tables_.size());
  tables_.push_back(std::move(table));
}

void Router::mount_fallback(RouteHandler handler) { fallback_ = std::move(handler); }

Plan Router::dispatch(Request& request) const {
  std::string_view path = request.path();
  if (!path.starts_with('/')) return Plan::respond(not_found());
  PathParams params;
  int table = match(*root_, path, params);
  if (table < 0) {
    // A routed path with one trailing "/" added is a mistake of the client, not a file name: it
    // must not reach the fallback, where a directory of that name could answer it.
    PathParams ignored;
    if (path.size() > 1 && path.ends_with('/') &&
        match(*root_, path.substr(0, path.size() - 1), ignored) >= 0)
      return Plan::respond(not_found());
    if (!fallback_) return Plan::respond(not_found());
    return fallback_(request, PathParams{});
  }
  const MethodTable& methods = tables_[static_cast<std::size_t>(table)];
  // `params` is local to this call, so work that a handler leaves in its plan must not hold a
  // reference to it.
  if (const RouteHandler* handler = methods.find(request.method)) return (*handler)(request, params);
  return Plan::respond(method_not_allowed(methods.allow()));
}

Response method_not_allowed(std::string_view allow) {
  Response r(405);
  r.headers.push_back({"allow", std::string(allow)});
  return r;
}

Response not_found() { return Response(404); }

}  // namespace quorvet::server
