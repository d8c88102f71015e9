/*
 * Path-based reading and editing of an XML tree held in store_: each call resolves its path
 * through the store, either to a node pointer or to a node number, and then reads or edits that
 * node. Methods that fill an out-parameter return false and leave it untouched when the path is
 * not found, and the overloads taking a bool* report the same through it.
 */
#include "support/xml_document.hpp"

#include <algorithm>

#include "support/file_io.hpp"

namespace tessaly {
namespace {

XmlAttribute* firstAttribute(XmlNode& node, std::string_view name) {
  for (auto& a : node.attributes)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace

XmlNode* XmlDocument::mutableNode(std::string_view path) {
  // The store only hands out const nodes; edits through this pointer change the node the store
  // holds.
  return const_cast<XmlNode*>(store_.findNode(path));
}

bool XmlDocument::createRoot(const std::string& name) {
  // Rejects empty names and names starting with '@', '<' or white space.
  if (name.empty() || name[0] == '@' || name[0] == '<' || name[0] == ' ' || name[0] == '\t' ||
      name[0] == '\r' || name[0] == '\n')
    return false;
  store_.addNode();
  // The node just added is named through number 1; the result is setNode's.
  return store_.setNode(1, &name);
}

bool XmlDocument::loadBytes(std::string_view data, bool forceUtf8, bool quoteAwareSplit) {
  return store_.load(data, forceUtf8, quoteAwareSplit);
}

bool XmlDocument::saveFile(const std::string& path) const {
  return writeWholeFile(path, store_.xmlText()).ok;
}

bool XmlDocument::readRootName(std::string& name) const {
  // A negative check means there is no root: the name is left as it was.
  if (store_.checkNode(store_.rootNumber()) < 0) return false;
  name = store_.nameOf(0);
  return true;
}

std::string XmlDocument::rootName(bool* found) const {
  std::string name;
  const bool ok = readRootName(name);
  // found may be null; a missing root then gives an empty name that looks like any empty one.
  if (found) *found = ok;
  return name;
}

bool XmlDocument::childCountAt(std::string_view path, int& count) const {
  const XmlNode* node = store_.findNode(path);
  if (!node) return false;
  count = static_cast<int>(node->children.size());
  return true;
}

int XmlDocument::childCount(std::string_view path, bool* found) const {
  int count = 0;
  const bool ok = childCountAt(path, count);
  if (found) *found = ok;
  return count;
}

bool XmlDocument::childNamesAt(std::string_view path, std::vector<std::string>& names) const {
  const XmlNode* node = store_.findNode(path);
  if (!node) return false;
  // Cleared only once the path is found; children holds node numbers, so each name is looked up in
  // the store, in child order.
  names.clear();
  for (int child : node->children) names.push_back(store_.nameOf(child));
  return true;
}

std::string XmlDocument::textAt(std::string_view path) const {
  const XmlNode* node = store_.findNode(path);
  // A missing node and an empty text both give an empty string.
  return node ? node->text : std::string();
}

bool XmlDocument::attributeNamesAt(std::string_view path, std::vector<std::string>& names) const {
  const XmlNode* node = store_.findNode(path);
  if (!node) return false;
  names.clear();
  for (const auto& a : node->attributes) names.push_back(a.name);
  return true;
}

bool XmlDocument::attributeAt(std::string_view path, std::string_view name,
                              std::string& value) const {
  const XmlNode* node = store_.findNode(path);
  if (!node) return false;
  for (const auto& a : node->attributes)
    if (a.name == name) {
      value = a.value;
      return true;
    }
  return false;
}

int XmlDocument::attributeCount(std::string_view path, bool* found) const {
  const XmlNode* node = store_.findNode(path);
  if (found) *found = node != nullptr;
  return node ? static_cast<int>(node->attributes.size()) : 0;
}

bool XmlDocument::addChildAt(std::string_view path, const std::string& name,
                             const std::string& text) {
  const int parent = store_.numberAt(path);
  // A negative number means the path was not found; addNode must return a number above 0 before
  // the child is named.
  if (parent < 0) return false;
  const int child = store_.addNode(parent);
  return child > 0 && store_.setNode(child, &name, &text);
}

bool XmlDocument::addAttributeAt(std::string_view path, const std::string& name,
                                 const std::string& value) {
  XmlNode* node = mutableNode(path);
  if (!node) return false;
  // Appended without a duplicate check: a second attribute of the same name is kept, and the
  // lookups by name below reach only the first.
  node->attributes.push_back({name, value});
  return true;
}

bool XmlDocument::removeAt(std::string_view path) {
  const int number = store_.numberAt(path);
  // Number 0 is never removed.
  return number > 0 && store_.removeNode(number) > 0;
}

bool XmlDocument::removeAttributeAt(std::string_view path, std::string_view name) {
  XmlNode* node = mutableNode(path);
  if (!node) return false;
  auto& list = node->attributes;
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const XmlAttribute& a) { return a.name == name; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

bool XmlDocument::renameAt(std::string_view path, const std::string& newName) {
  XmlNode* node = mutableNode(path);
  if (!node) return false;
  // Unlike createRoot, the new name is not checked.
  node->name = newName;
  return true;
}

bool XmlDocument::setTextAt(std::string_view path, const std::string& text) {
  XmlNode* node = mutableNode(path);
  if (!node) return false;
  node->text = text;
  return true;
}

bool XmlDocument::renameAttributeAt(std::string_view path, std::string_view name,
                                    const std::string& newName) {
  XmlNode* node = mutableNode(path);
  XmlAttribute* a = node ? firstAttribute(*node, name) : nullptr;
  // Only the first attribute of that name is renamed, even to a name another attribute already
  // has.
  if (!a) return false;
  a->name = newName;
  return true;
}

bool XmlDocument::setAttributeAt(std::string_view path, std::string_view name,
                                 const std::string& value) {
  XmlNode* node = mutableNode(path);
  XmlAttribute* a = node ? firstAttribute(*node, name) : nullptr;
  // An absent attribute is not added: false is returned, and addAttributeAt is needed to create
  // it.
  if (!a) return false;
  a->value = value;
  return true;
}

}  // namespace tessaly
