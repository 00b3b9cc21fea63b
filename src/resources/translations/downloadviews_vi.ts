<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Downloading ...</source><translation>Đang tải xuống ...</translation></message>
    <message><source>Download completed</source><translation>Đã tải xong</translation></message>
    <message><source>Request timeout</source><translation>Hết thời gian yêu cầu</translation></message>
    <message><source>Error network</source><translation>Lỗi mạng</translation></message>
    <message><source>%1 received</source><translation>Đã nhận %1</translation></message>
    <message><source>Pause</source><translation>Tạm dừng</translation></message>
    <message><source>Resume</source><translation>Tiếp tục</translation></message>
    <message><source>Re-download</source><translation>Tải lại</translation></message>
    <message><source>Location</source><translation>Vị trí</translation></message>
    <message><source>Status</source><translation>Trạng thái</translation></message>
    <message><source>Uploading ...</source><translation>Đang tải lên ...</translation></message>
    <message><source>Server busy</source><translation>Máy chủ bận</translation></message>
    <message><source>Re-upload</source><translation>Tải lên lại</translation></message>
    <message><source>Upload location</source><translation>Vị trí tải lên</translation></message>
    <message><source>Link</source><translation>Liên kết</translation></message>
    <message><source>Link Code</source><translation>Mã liên kết</translation></message>
    <message><source>Cancel</source><translation>Hủy</translation></message>
    <message><source>Choose a folder</source><translation>Chọn thư mục</translation></message>
    <message><source>Path</source><translation>Đường dẫn</translation></message>
    <message><source>Url</source><translation>Url</translation></message>
    <message><source>Show password</source><translation>Hiện mật khẩu</translation></message>
    <message><source>Watch</source><translation>Xem</translation></message>
    <message><source>Player is not installed in Application</source><translation>Trình phát chưa được cài đặt trong Ứng dụng</translation></message>
    <message><source>Please click the download button in the right corner</source><translation>Vui lòng nhấn nút tải xuống ở góc phải</translation></message>
    <message><source>Delete</source><translation>Xóa</translation></message>
    <message><source>Copy link code</source><translation>Sao chép mã liên kết</translation></message>
    <message><source>Show in folder</source><translation>Hiện trong thư mục</translation></message>
    <message><source>File doesn't exist!</source><translation>Tệp không tồn tại!</translation></message>
    <message><source>Downloaded</source><translation>Đã tải xuống</translation></message>
    <message><source>Download file</source><translation>Tải tệp</translation></message>
    <message><source>Download folder</source><translation>Tải thư mục</translation></message>
    <message><source>Get list</source><translation>Lấy danh sách</translation></message>
    <message><source>Select all</source><translation>Chọn tất cả</translation></message>
    <message><source>Un-Select All</source><translation>Bỏ chọn tất cả</translation></message>
    <message><source>The folder may hold more files than are listed: only the first 10,000 items of a folder link are listed.</source><translation>Thư mục có thể chứa nhiều tệp hơn số được liệt kê: chỉ 10.000 mục đầu tiên của một liên kết thư mục được liệt kê.</translation></message>
    <message><source>This record has no id and cannot be deleted.</source><translation>Bản ghi này không có mã định danh nên không thể xoá.</translation></message>
    <message><source>No file manager could show the file. It is in this folder:</source><translation>Không trình quản lý tệp nào hiển thị được tệp. Tệp nằm trong thư mục này:</translation></message>
</context>
</TS>
