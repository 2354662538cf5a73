/*
 * Holds the fixed messages the service windows show, as UTF-8 C strings; each caller converts them
 * itself, as the service control does with QString::fromUtf8.
 */
#pragma once
// The texts the windows show for the service's results (UTF-8; shown as plain text).
namespace lumo::service::text {

inline constexpr const char* kTitle = "墨页灯";
inline constexpr const char* kLoginWrong = "账号或密码错误!";
inline constexpr const char* kLoginRejected = "登陆账号错误，请重新登录!";
inline constexpr const char* kNoNovelSelected = "当前没有选中小说!";
// kUploadDone and kClearDone are yes/no questions: on yes the service control opens the network
// bookshelf window.
inline constexpr const char* kUploadDone = "上传成功！是否访问网络书架？";
inline constexpr const char* kUploadFailed = "上传失败!";
inline constexpr const char* kClearAsk = "确实要清空？";
inline constexpr const char* kClearDone = "操作成功！是否访问网络书架？";
inline constexpr const char* kFailed = "操作失败!";
inline constexpr const char* kSaveDone = "保存成功!";
inline constexpr const char* kSaveFailed = "保存失败!";
inline constexpr const char* kNoMatch = "没有符合条件的记录!";
// Both delete prompts warn that the change only takes effect after saving; kSaveHint gives the
// same reminder on its own.
inline constexpr const char* kDeleteMarkedAsk = "确认要删除选中书籍？操作后需保存才能生效！";
inline constexpr const char* kDeleteAllAsk = "确认要删除全部书籍？操作后需保存才能生效！";
inline constexpr const char* kSaveHint = "提示：数据调整后需要保存才能生效!";
inline constexpr const char* kNewVersion = "发现新版本，是否更新？";
inline constexpr const char* kLatestVersion = "当前版本为最新版本，无需更新！";
// %1: the version the updater refused.
inline constexpr const char* kRefusedVersion = "新版本 %1 未能通过校验，已拒绝安装";
inline constexpr const char* kTopListsRoot = "小说榜单";

}  // namespace lumo::service::text
