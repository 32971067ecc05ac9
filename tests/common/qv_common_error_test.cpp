// Tests of the error-message catalogue: which codes have rows and in what order, the texts the
// product must show word for word, and that every row carries three usable texts in the right
// script.
#include "qv_common_error.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const size_t ROW_COUNT = sizeof(G_QvErrorMsgs) / sizeof(G_QvErrorMsgs[0]);

// The row of `code`, or null when the catalogue has none.
const QvErrorMsg* FindRow(int32_t code) {
  for (const QvErrorMsg& row : G_QvErrorMsgs) {
    if (row.error_code == code) return &row;
  }
  return nullptr;
}

// A run of consecutive codes, first to last inclusive.
struct CodeRun {
  int32_t first;
  int32_t last;
};

// The codes that have rows, in table order. Gaps are codes no enumerator uses (1038) or
// enumerators without a row (1650, 10000, 10020, 9000).
const std::vector<CodeRun> GENERAL_ROWS = {
    {0, 1},     {20, 27},   {40, 47},   {60, 68},   {80, 83},   {100, 119}, {160, 164},
    {180, 187}, {200, 202}, {240, 241}, {250, 252}, {260, 262}, {270, 272}, {280, 281},
    {290, 292}, {300, 302}, {320, 325}, {340, 344}, {360, 366}, {380, 384}, {390, 394},
    {400, 401}, {410, 415}, {430, 434}, {450, 450}, {500, 501}};
const std::vector<CodeRun> VM_ROWS = {{1000, 1037},   {1039, 1127},       // any platform
                                      {1200, 1211},                       // VMware
                                      {1400, 1413},                       // Citrix
                                      {1500, 1529},                       // Hyper-V
                                      {1600, 1604},                       // KVM
                                      {1651, 1656},                       // H3C
                                      {1700, 1701},                       // Xen
                                      {1750, 1755},                       // CNware
                                      {1800, 1824},                       // Fusion and its storage
                                      {1900, 1916},   {1950, 1957},       // OpenStack, LAN-free
                                      {10001, 10004}, {100021, 100021}};  // InCloud Sphere, SmartX
const std::vector<CodeRun> DB_ROWS = {{2000, 2000}, {2200, 2200}, {2400, 2400}, {2500, 2500},
                                      {2600, 2600}, {2700, 2700}, {2800, 2800}};
// 3238 stands between 3234 and 3235.
const std::vector<CodeRun> OS_ROWS = {{3000, 3000}, {3200, 3234}, {3238, 3238},
                                      {3235, 3237}, {3239, 3247}, {3300, 3300}};
const std::vector<CodeRun> FILE_RT_ROWS = {{4000, 4000}, {5000, 5000}};
const std::vector<CodeRun> HA_ROWS = {{6000, 6092}};
const std::vector<CodeRun> CDP_ROWS = {{7000, 7052}};
const std::vector<CodeRun> BFS_ROWS = {{9001, 9005}};
const size_t VM_LAST_ROW = 130 + 257 - 1;  // index of the row that closes the VM rows

std::vector<int32_t> Expand(const std::vector<std::vector<CodeRun>>& areas) {
  std::vector<int32_t> codes;
  for (const std::vector<CodeRun>& runs : areas) {
    for (const CodeRun& run : runs) {
      for (int32_t code = run.first; code <= run.last; ++code) codes.push_back(code);
    }
  }
  return codes;
}

TEST(QvErrorCatalogue, RowsStandInAreaOrderWithOneRowPerCode) {
  const std::vector<int32_t> want =
      Expand({GENERAL_ROWS, VM_ROWS, DB_ROWS, OS_ROWS, FILE_RT_ROWS, HA_ROWS, CDP_ROWS, BFS_ROWS});
  // The counts the catalogue is specified with, area by area.
  ASSERT_EQ(130u + 257u + 7u + 50u + 1u + 1u + 93u + 53u + 5u, want.size());
  ASSERT_EQ(want.size(), ROW_COUNT);
  for (size_t i = 0; i < ROW_COUNT; ++i) {
    EXPECT_EQ(want[i], G_QvErrorMsgs[i].error_code) << "row " << i;
  }

  std::set<int32_t> seen;
  for (const QvErrorMsg& row : G_QvErrorMsgs) {
    EXPECT_TRUE(seen.insert(row.error_code).second) << "code " << row.error_code << " twice";
  }
}

TEST(QvErrorCatalogue, CodesWithoutRows) {
  // Enumerators that open a block but carry no text.
  const std::vector<std::pair<int32_t, int32_t>> rowless = {
      {QV_ERROR_VM_H3C_BACKUP_FALLURE, 1650},
      {QV_ERROR_VM_INCLOUD_BACKUP_FAILED, 10000},
      {QV_ERROR_VM_SMARTX_BACKUP_FAILED, 10020},
      {QV_ERROR_BFS_FAILURE, 9000}};
  for (const auto& c : rowless) {
    EXPECT_EQ(c.second, c.first);
    EXPECT_EQ(nullptr, FindRow(c.first)) << c.first;
  }
  // The P2V area has no codes; 1038 and 10021 are no codes either.
  for (int32_t code : {QV_ERROR_P2V_BEGIN, 1038, 10021}) {
    EXPECT_EQ(nullptr, FindRow(code)) << code;
  }
  // The highest code is the SmartX datastore code, and its row closes the VM rows; the
  // de-duplication rows close the table.
  EXPECT_EQ(100021, QV_ERROR_VM_SMARTX_BACKUP_DATASTORE_NOT_FOUND);
  EXPECT_EQ(QV_ERROR_VM_SMARTX_BACKUP_DATASTORE_NOT_FOUND, G_QvErrorMsgs[VM_LAST_ROW].error_code);
  EXPECT_EQ(QV_ERROR_S3_DEDUP_PARAM_NOT_EQUAL, G_QvErrorMsgs[ROW_COUNT - 1].error_code);
  for (const QvErrorMsg& row : G_QvErrorMsgs) {
    EXPECT_LE(row.error_code, QV_ERROR_VM_SMARTX_BACKUP_DATASTORE_NOT_FOUND);
  }
}

// Texts that must read exactly so: every row whose Chinese texts are fixed, and the English
// texts whose blanks and spellings are easily "corrected" by mistake. Null means not pinned.
struct TextCase {
  int32_t code;
  const char* en;
  const char* cn;
  const char* tw;
};

TEST(QvErrorCatalogue, FixedTextsReadExactly) {
  const std::vector<TextCase> cases = {
      {QV_ERROR_SUCCESS, "General success", "成功", "成功"},
      {QV_ERROR_FAILURE, "General failure", "失败", "失敗"},
      {QV_ERROR_NETWORK_PORT_IN_USE, "description: port has been used", "端口已被占用",
       "端口已被佔用"},
      {QV_ERROR_TASK_ALREADY_EXIST, "Create a task which is already exist",
       "创建已存在任务,任务id相同", "創建已存在任務"},
      {QV_ERROR_AGENT_ALREADY_REGISTERED, " Agent is already registered", nullptr, nullptr},
      {QV_ERROR_BP_REFERENCED, "Delete backup point which is referenced ", nullptr, nullptr},
      {QV_ERROR_BITMAP_GET_BLOCK_SUCCESS, "Get block success", "获取数据块成功,且未到末尾",
       "獲取數據塊成功，且未到末尾"},
      {QV_ERROR_UNSUPPORTED_STORAGE_TYPE, "Unsupported storgae type", nullptr, nullptr},
      {QV_ERROR_VM_INTERRUPT_OP, "VM backup/recovery interrupted", "停止操作成功", "停止操作成功"},
      {QV_ERROR_VM_DISK_IO_FAULT, "Disk IO eror", "磁盘操作失败", "磁盤操作失敗"},
      {QV_ERROR_VM_CONNECT_VM_SERVER_FAILED, "Connect virtual server failed",
       "连接虚拟化服务器失败", "連接虛擬化服務器失敗"},
      {QV_ERROR_VM_NAS_IS_ALREADY_MOUNTED_ON_VC, "The nas is already mounted on the vCenter",
       "该韦墨服务器的NFS存储已经被挂载到该虚拟化中心的某台宿主机上",
       "該韋墨服務器的NFS存儲已經被掛載到該虛擬化中心的某臺宿主機上"},
      {QV_ERROR_VM_SNAPSHOT_STATUS_ABNORMAL, "vm snapshot status  abnormal", nullptr, nullptr},
      {QV_ERROR_VM_VMWARE_CONNECT_REMOTE_LIB, "Error for connecting to remote VixDiskLib", nullptr,
       nullptr},
      {QV_ERROR_VM_VMWARE_NETWORK_FAULT, "VixDiskLib  network error",
       "VixDiskLib网络故障异常，通常发生在Disk IO的时候", "VixDiskLib網絡故障"},
      {QV_ERROR_VM_VMWARE_EXCEED_SINGLE_DISK_SIZE_LIMIT, "Exceed single disk size limit",
       "磁盘大小超过2TB，请勾选挂载恢复后重新创建任务",
       "磁片大小超過2TB，請勾選掛載恢復後重新創建任務"},
      {QV_ERROR_VM_CITRIX_OK, "General success for  CITRIX", nullptr, nullptr},
      {QV_ERROR_VM_CITRIX_ERR, nullptr, "CITRIX 一般性错误", "CITRIX通用錯誤"},
      {QV_ERROR_VM_HYPERV_OK, "Success", nullptr, nullptr},
      {QV_ERROR_VM_KVM_NO_FULL_BACKUP_SNAPSHOT, " No full backup snapshot", nullptr, nullptr},
      {QV_ERROR_VM_FUSION_FSC_NOT_CONFIGURED, "fusion storage has not configured in db",
       "韦墨没有配置fusionstorage的信息", "韋墨沒有配置fusionstorage的信息"},
      {QV_ERROR_VM_SMARTX_BACKUP_DATASTORE_NOT_FOUND, "Backup iSCSI datastore not found", nullptr,
       nullptr},
      {QV_ERROR_DB_DM_FAILURE, "General error for DaMeng backup", "达梦数据库备份错误",
       "達夢數據庫備份錯誤"},
      {QV_ERROR_OS_RECOVERY_PART_FILE_NOT_FOUND, "Partition meta file  not found", nullptr,
       nullptr},
      {QV_ERROR_OS_BACKUP_POINT_UMOUNT_FAILED, "beckup point umount failed", nullptr, nullptr},
      {QV_ERROR_OS_RECOVERY_DATA_CONNECT_DISABLE, "escription: data connection is disconnected",
       nullptr, nullptr},
      {QV_ERROR_OS_GET_PROVIDER_FAILED, " get vss provider list failed", nullptr, nullptr},
      {QV_ERROR_HA_CLIENT_DEVICE_IN_USE, "Umount storage fail,the device is in use.", nullptr,
       nullptr},
      // The enumerator says slave; the texts speak of the master in all three languages.
      {QV_ERROR_HA_SLAVE_STORAGE_IS_OFFLINE, "Master client storage is offline",
       "主节点客户端存储已离线", "主節點用戶端儲存已離線"},
      {QV_ERROR_CDP_CHECK_TIMESTAMP_FAILED, nullptr, "数据包时间戳校验失败",
       "數據包時間戳校驗失敗"},
      {QV_ERROR_CDP_TASK_TOO_MANY_VOLUMES, "Too many volumes,limit:10", "任务卷个数过多，上限值10",
       "任務卷個數過多，上限值10"},
      {QV_ERROR_CDP_TASK_DEV_NAME_TOO_LONG, "The length of device name exceeds limitation:64",
       nullptr, nullptr},
      {QV_ERROR_CDP_TASK_TOO_MANY_JOURNALS, "Too many journals,limit:1024",
       "备份日志个数达到限制，上限值1024", "備份日誌個數達到限制1024"},
      {QV_ERROR_S3_DEDUP_WRONG_POOL_ID, nullptr, "对象存储池和本重删池不匹配",
       "對象存儲池和本重刪池不匹配"},
      {QV_ERROR_S3_DEDUP_PARAM_NOT_EQUAL,
       "the local pool is inconsistent with the s3 storage pool param", nullptr, nullptr},
  };
  for (const TextCase& c : cases) {
    const QvErrorMsg* row = FindRow(c.code);
    ASSERT_NE(nullptr, row) << c.code;
    if (c.en) {
      EXPECT_EQ(c.en, row->error_msg) << c.code;
    }
    if (c.cn) {
      EXPECT_EQ(c.cn, row->error_msg_cn) << c.code;
    }
    if (c.tw) {
      EXPECT_EQ(c.tw, row->error_msg_tw) << c.code;
    }
  }
}

TEST(QvErrorCatalogue, WebMessagesReadExactly) {
  // Success is 0 and every failure is negative; the codes belong to no enumeration.
  const std::vector<TextCase> want = {
      {0, "general success", "成功", "成功"},
      {-1, "database operation failed", "数据库操作失败", "數據庫操作失敗"},
      {-2, "network connect failed", "网络连接失败", "網絡連接失敗"},
      {-3, "server handle time out", "服务器超时", "服務器超時"},
      {-4, "call function failed", "函数调用失败", "函數調用失敗"},
      {-5, "strategy insert failed", "策略写入失败", "策略寫入失敗"},
      {-6000, "the job name is repeated, please replace it", "作业名重复，请更换",
       "作業名重複，請更換"},
  };
  ASSERT_EQ(want.size(), sizeof(G_WebErrorMsgs) / sizeof(G_WebErrorMsgs[0]));
  for (size_t i = 0; i < want.size(); ++i) {
    const QvErrorMsg& row = G_WebErrorMsgs[i];
    EXPECT_EQ(want[i].code, row.error_code) << "row " << i;
    EXPECT_EQ(want[i].en, row.error_msg) << "row " << i;
    EXPECT_EQ(want[i].cn, row.error_msg_cn) << "row " << i;
    EXPECT_EQ(want[i].tw, row.error_msg_tw) << "row " << i;
  }
}

// Every row of both tables, for the checks that hold for all of them.
std::vector<const QvErrorMsg*> AllRows() {
  std::vector<const QvErrorMsg*> rows;
  for (const QvErrorMsg& row : G_QvErrorMsgs) rows.push_back(&row);
  for (const QvErrorMsg& row : G_WebErrorMsgs) rows.push_back(&row);
  return rows;
}

bool HasNonAscii(const std::string& s) {
  for (unsigned char ch : s) {
    if (ch >= 0x80) return true;
  }
  return false;
}

TEST(QvErrorCatalogue, EveryRowHasThreeTextsInTheirLanguages) {
  for (const QvErrorMsg* r : AllRows()) {
    const QvErrorMsg& row = *r;
    // English is plain ASCII; a Chinese text holds Chinese, so a text pasted into the wrong
    // field, or an English text left untranslated, shows up here.
    EXPECT_FALSE(row.error_msg.empty()) << row.error_code;
    EXPECT_FALSE(HasNonAscii(row.error_msg)) << row.error_code << ": " << row.error_msg;
    EXPECT_TRUE(HasNonAscii(row.error_msg_cn)) << row.error_code << ": " << row.error_msg_cn;
    EXPECT_TRUE(HasNonAscii(row.error_msg_tw)) << row.error_code << ": " << row.error_msg_tw;
  }
}

// Characters whose simplified and traditional forms differ, as (simplified, traditional). Each
// form on its own belongs to one script only, so finding it in the other script's text means
// the text was copied across or written in the wrong script.
const std::vector<std::pair<const char*, const char*>> SCRIPT_PAIRS = {
    {"败", "敗"}, {"务", "務"}, {"据", "據"}, {"获", "獲"}, {"连", "連"}, {"络", "絡"},
    {"错", "錯"}, {"误", "誤"}, {"储", "儲"}, {"执", "執"}, {"虚", "虛"}, {"拟", "擬"},
    {"机", "機"}, {"设", "設"}, {"删", "刪"}, {"备", "備"}, {"复", "復"}, {"数", "數"},
    {"库", "庫"}, {"个", "個"}, {"为", "為"}, {"无", "無"}, {"过", "過"}, {"时", "時"},
    {"间", "間"}, {"网", "網"}, {"链", "鏈"}, {"读", "讀"}, {"写", "寫"}, {"载", "載"},
    {"挂", "掛"}, {"启", "啟"}, {"动", "動"}, {"开", "開"}, {"关", "關"}, {"闭", "閉"},
    {"状", "狀"}, {"态", "態"}, {"异", "異"}, {"请", "請"}, {"认", "認"}, {"证", "證"},
    {"参", "參"}, {"类", "類"}, {"节", "節"}, {"点", "點"}, {"盘", "盤"}, {"图", "圖"},
    {"缓", "緩"}, {"监", "監"}, {"压", "壓"}, {"缩", "縮"}, {"归", "歸"}, {"档", "檔"},
    {"带", "帶"}, {"满", "滿"}, {"对", "對"}, {"应", "應"}, {"该", "該"}, {"当", "當"},
    {"经", "經"}, {"达", "達"}, {"权", "權"}, {"号", "號"}, {"码", "碼"}, {"录", "錄"},
    {"检", "檢"}, {"调", "調"}, {"发", "發"}, {"输", "輸"}, {"传", "傳"}, {"记", "記"},
    {"统", "統"}, {"计", "計"}, {"创", "創"}, {"线", "線"}, {"级", "級"}, {"组", "組"},
    {"区", "區"}, {"块", "塊"}, {"标", "標"}, {"识", "識"}, {"许", "許"}, {"处", "處"},
    {"远", "遠"}, {"实", "實"}, {"选", "選"}, {"项", "項"}, {"详", "詳"}, {"户", "戶"},
    {"资", "資"}, {"没", "沒"}, {"与", "與"}, {"从", "從"}, {"将", "將"}, {"导", "導"},
    {"产", "產"}, {"属", "屬"}, {"离", "離"}, {"运", "運"}, {"册", "冊"}, {"绑", "綁"},
    {"双", "雙"}, {"镜", "鏡"}, {"频", "頻"}, {"续", "續"}, {"继", "繼"}, {"签", "簽"},
    {"业", "業"}, {"换", "換"}, {"迁", "遷"}, {"转", "轉"}, {"断", "斷"}, {"释", "釋"},
    {"试", "試"}, {"择", "擇"}, {"逻", "邏"}, {"辑", "輯"}, {"旧", "舊"}, {"锁", "鎖"},
    {"长", "長"}, {"称", "稱"}, {"询", "詢"}, {"仅", "僅"}, {"梦", "夢"}, {"层", "層"},
};

TEST(QvErrorCatalogue, ChineseTextsKeepTheirScript) {
  for (const QvErrorMsg* r : AllRows()) {
    const QvErrorMsg& row = *r;
    for (const auto& pair : SCRIPT_PAIRS) {
      EXPECT_EQ(std::string::npos, row.error_msg_cn.find(pair.second))
          << row.error_code << ": traditional " << pair.second << " in " << row.error_msg_cn;
      EXPECT_EQ(std::string::npos, row.error_msg_tw.find(pair.first))
          << row.error_code << ": simplified " << pair.first << " in " << row.error_msg_tw;
    }
  }
}

}  // namespace
