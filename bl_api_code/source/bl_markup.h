// Forward-only navigation over a small XML document, in the manner of the CMarkup kit.
//
// The object keeps a position made of three parts:
// - the parent: the element whose children are searched (the document itself at the top);
// - the main position: the element found last at that level (none right after a load, a
//   ResetPos or an IntoElem), which GetData reads and IntoElem enters;
// - the child position: the element that was main inside the current main element when
//   OutOfElem last left it, so that IntoElem resumes there.
// Searches never wrap: FindElem looks only at the siblings after the main position, so the
// order of elements in a file matters to callers that read several keys in one pass.
//
// No operation throws. One object is used by one thread at a time; separate objects are
// independent.
#ifndef BL_MARKUP_H
#define BL_MARKUP_H

#include <memory>
#include <string>

namespace bl {

class BlMarkup {
 public:
  // An empty document: every search fails until a successful Load.
  BlMarkup();
  ~BlMarkup();

  BlMarkup(const BlMarkup&) = delete;
  BlMarkup& operator=(const BlMarkup&) = delete;

  // Reads and parses the file and puts the position before the first top-level element.
  // False when the file cannot be read or is not one well-formed document with exactly one
  // top-level element (empty file, declaration or comments only, two top-level elements,
  // text beside the root, broken markup); the object then holds an empty document. Only a
  // regular file of at most 16 MiB is read (BlReadConfigText): a FIFO or a device gives
  // false at once instead of blocking or reading without end.
  // Entity references and CDATA sections are decoded; text keeps its white space.
  bool Load(const std::string& file_path);

  // Back to before the first top-level element, as after Load.
  void ResetPos();

  // Finds the next element named `name` (exact match, case included; empty `name` matches
  // any element) among the children of the parent, after the main position, or from the
  // first child when there is no main position. True with the main position moved to it;
  // false with the position unchanged.
  bool FindElem(const std::string& name = std::string());

  // The main element becomes the parent; the search restarts before its first child (or,
  // when this element was entered and left before, at the child found last inside it).
  // False, changing nothing, when there is no main position.
  bool IntoElem();

  // Text of the main element: its text and CDATA children joined, entity references
  // decoded. Empty when there is no main position, when the element is empty and when it
  // holds child elements.
  std::string GetData() const;

  // Back to the parent's level: the parent becomes the main position again and remembers
  // the element that was main inside it. False, changing nothing, at the top level.
  bool OutOfElem();

 private:
  struct Document;
  std::unique_ptr<Document> _doc;
};

}  // namespace bl

#endif  // BL_MARKUP_H
