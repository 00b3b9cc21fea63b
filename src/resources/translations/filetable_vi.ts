<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Message</source><translation>Thông báo</translation></message>
    <message><source>OK</source><translation>OK</translation></message>
    <message><source>Cancel</source><translation>Hủy</translation></message>
    <message><source>Back</source><translation>Quay lại</translation></message>
    <message><source>Reload</source><translation>Tải lại</translation></message>
    <message><source>New Folder</source><translation>Thư mục mới</translation></message>
    <message><source>Upload</source><translation>Tải lên</translation></message>
    <message><source>Download</source><translation>Tải xuống</translation></message>
    <message><source>Action</source><translation>Thao tác</translation></message>
    <message><source>Name</source><translation>Tên</translation></message>
    <message><source>New folder</source><translation>Thư mục mới</translation></message>
    <message><source>Rename</source><translation>Đổi tên</translation></message>
    <message><source>Set Password</source><translation>Đặt mật khẩu</translation></message>
    <message><source>Password</source><translation>Mật khẩu</translation></message>
    <message><source>Show</source><translation>Hiện</translation></message>
    <message><source>Remove password</source><translation>Xóa mật khẩu</translation></message>
    <message><source>Are you sure want to perform this action?</source><translation>Bạn có chắc muốn thực hiện thao tác này?</translation></message>
    <message><source>Move File/Folder</source><translation>Di chuyển tệp/thư mục</translation></message>
    <message><source>Move</source><translation>Di chuyển</translation></message>
    <message><source>Duplicate File</source><translation>Nhân bản tệp</translation></message>
    <message><source>Choose Nuvexa Folder</source><translation>Chọn thư mục Nuvexa</translation></message>
    <message><source>Copy link code</source><translation>Sao chép liên kết</translation></message>
    <message><source>Make a Copy</source><translation>Tạo bản sao</translation></message>
    <message><source>Turn on Directlink</source><translation>Bật liên kết trực tiếp</translation></message>
    <message><source>Turn off Directlink</source><translation>Tắt liên kết trực tiếp</translation></message>
    <message><source>Turn on Secure Storage</source><translation>Bật lưu trữ bảo mật</translation></message>
    <message><source>Turn off Secure Storage</source><translation>Tắt lưu trữ bảo mật</translation></message>
    <message><source>Delete</source><translation>Xóa</translation></message>
</context>
</TS>
