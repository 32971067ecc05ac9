#include "qv_config_manage.h"

#include "bl_markup.h"
#include "qv_log.h"

namespace {

// The log level lives at a fixed path, independent of where the program is installed.
const char* const LOG_LEVEL_FILE = "/etc/vmware_proxy/vmserverd.xml";
const char* const ROOT_ELEM = "info";
const char* const LOG_LEVEL_ELEM = "log_level";
// Level name used when the file or its element is missing.
const char* const DEFAULT_LEVEL_NAME = "info";

struct LevelName {
  const char* name;
  int level;
};
// Names as the file spells them ("warning", not the log lines' "warn"); "hhhqqq" is the
// hidden level below every ordinary one.
const LevelName LEVEL_NAMES[] = {
    {"trace", BL_LOG_LEVEL_TRACE}, {"debug", BL_LOG_LEVEL_DEBUG}, {"info", BL_LOG_LEVEL_INFO},
    {"warning", BL_LOG_LEVEL_WARN}, {"error", BL_LOG_LEVEL_ERROR}, {"hhhqqq", BL_LOG_LEVEL_SEC},
};
const int UNKNOWN_NAME_LEVEL = BL_LOG_LEVEL_INFO;

}  // namespace

int GetLogLevel() { return GetLogLevel(LOG_LEVEL_FILE); }

int GetLogLevel(const std::string& file_path) {
  QV_DEBUG("file = %s\r\n", file_path.c_str());

  std::string name = DEFAULT_LEVEL_NAME;
  bl::BlMarkup xml;
  if (xml.Load(file_path)) {
    // Without the root, IntoElem does nothing and the element is looked for at the top level.
    xml.FindElem(ROOT_ELEM);
    xml.IntoElem();
    if (xml.FindElem(LOG_LEVEL_ELEM)) name = xml.GetData();
    xml.OutOfElem();
  }

  for (const LevelName& entry : LEVEL_NAMES) {
    if (name == entry.name) return entry.level;
  }
  return UNKNOWN_NAME_LEVEL;
}
