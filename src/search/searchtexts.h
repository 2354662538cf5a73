#pragma once
// The texts the search windows and the rule tester show (UTF-8; shown as plain text).
namespace lumo::search::text {

inline constexpr const char* kStarting = "开始搜索...";
inline constexpr const char* kEnded = "搜索结束！";
inline constexpr const char* kSiteDonePrefix = "当前已搜索完 ";
inline constexpr const char* kSiteDoneSuffix = " ……";
inline constexpr const char* kCountPrefix = "共有 ";
inline constexpr const char* kCountSuffix = " 条记录";
inline constexpr const char* kSaved = "搜索配置保存成功！";
inline constexpr const char* kUploadDone = "上传成功!";
inline constexpr const char* kUploadFailed = "上传失败!";
inline constexpr const char* kLoginRejected = "登陆账号错误，请重新登录!";
inline constexpr const char* kDownloadDone = "下载成功!";
inline constexpr const char* kDownloadFailed = "操作失败!";
inline constexpr const char* kListNote =
    "提示：配置调整后需要保存才能生效，上传配置后可以在其他电脑上下载！";

}  // namespace lumo::search::text
