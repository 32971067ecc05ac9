#include "bl_markup.h"

#include <tinyxml2.h>

#include <new>

#include "bl_config_reader.h"

namespace bl {

namespace {

// True for text made only of XML white space (what may stand between top-level nodes).
bool IsBlank(const char* text) {
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  }
  return true;
}

// Exactly one top-level element and no text beside it. The parser accepts several roots
// and leading text; a configuration file with either is not one document.
bool HasSingleRoot(const tinyxml2::XMLDocument& doc) {
  int elements = 0;
  for (const tinyxml2::XMLNode* node = doc.FirstChild(); node != nullptr;
       node = node->NextSibling()) {
    if (node->ToElement() != nullptr) {
      ++elements;
    } else if (node->ToText() != nullptr && !IsBlank(node->Value())) {
      return false;
    }
  }
  return elements == 1;
}

}  // namespace

struct BlMarkup::Document {
  // Whitespace is preserved so that GetData returns element text as written.
  tinyxml2::XMLDocument xml{true, tinyxml2::PRESERVE_WHITESPACE};
  // Null parent means the document level. All three point into `xml`.
  const tinyxml2::XMLElement* parent = nullptr;
  const tinyxml2::XMLElement* main = nullptr;
  const tinyxml2::XMLElement* child = nullptr;

  void Reset() {
    parent = nullptr;
    main = nullptr;
    child = nullptr;
  }
};

BlMarkup::BlMarkup() : _doc(new (std::nothrow) Document) {}

BlMarkup::~BlMarkup() {}

bool BlMarkup::Load(const std::string& file_path) {
  try {
    if (!_doc) _doc.reset(new Document);
    _doc->Reset();
    _doc->xml.Clear();
    std::string content;
    if (BlReadConfigText(file_path, &content) != BL_CONFIG_READ_OK) return false;
    if (_doc->xml.Parse(content.data(), content.size()) != tinyxml2::XML_SUCCESS ||
        !HasSingleRoot(_doc->xml)) {
      _doc->xml.Clear();
      return false;
    }
    return true;
  } catch (...) {
    // Only allocation can fail here; leave an empty document behind.
    if (_doc) {
      _doc->Reset();
      _doc->xml.Clear();
    }
    return false;
  }
}

void BlMarkup::ResetPos() {
  if (_doc) _doc->Reset();
}

bool BlMarkup::FindElem(const std::string& name) {
  if (!_doc) return false;
  const tinyxml2::XMLElement* elem = nullptr;
  if (_doc->main != nullptr) {
    elem = _doc->main->NextSiblingElement();
  } else if (_doc->parent != nullptr) {
    elem = _doc->parent->FirstChildElement();
  } else {
    elem = _doc->xml.FirstChildElement();
  }
  for (; elem != nullptr; elem = elem->NextSiblingElement()) {
    if (name.empty() || name == elem->Name()) {
      _doc->main = elem;
      _doc->child = nullptr;
      return true;
    }
  }
  return false;
}

bool BlMarkup::IntoElem() {
  if (!_doc || _doc->main == nullptr) return false;
  _doc->parent = _doc->main;
  _doc->main = _doc->child;
  _doc->child = nullptr;
  return true;
}

std::string BlMarkup::GetData() const {
  if (!_doc || _doc->main == nullptr || _doc->main->FirstChildElement() != nullptr) return "";
  try {
    std::string data;
    for (const tinyxml2::XMLNode* node = _doc->main->FirstChild(); node != nullptr;
         node = node->NextSibling()) {
      if (node->ToText() != nullptr && node->Value() != nullptr) data += node->Value();
    }
    return data;
  } catch (...) {
    return "";
  }
}

bool BlMarkup::OutOfElem() {
  if (!_doc || _doc->parent == nullptr) return false;
  _doc->child = _doc->main;
  _doc->main = _doc->parent;
  const tinyxml2::XMLNode* up = _doc->parent->Parent();
  _doc->parent = up != nullptr ? up->ToElement() : nullptr;
  return true;
}

}  // namespace bl
