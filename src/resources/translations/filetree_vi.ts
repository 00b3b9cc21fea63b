<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>New Folder</source><translation>Thư mục mới</translation></message>
    <message><source>Rename</source><translation>Đổi tên</translation></message>
    <message><source>New folder</source><translation>Thư mục mới</translation></message>
    <message><source>Set Password</source><translation>Đặt mật khẩu</translation></message>
    <message><source>Remove password</source><translation>Xóa mật khẩu</translation></message>
    <message><source>Are you sure want to perform this action?</source><translation>Bạn có chắc muốn thực hiện thao tác này?</translation></message>
    <message><source>Are you sure want to delete </source><translation>Bạn có chắc muốn xóa </translation></message>
    <message><source>Move File/Folder</source><translation>Di chuyển tệp/thư mục</translation></message>
    <message><source>Duplicate File</source><translation>Nhân bản tệp</translation></message>
    <message><source>Move</source><translation>Di chuyển</translation></message>
    <message><source>File detail</source><translation>Chi tiết tệp</translation></message>
    <message><source>Type</source><translation>Loại</translation></message>
    <message><source>File</source><translation>Tệp</translation></message>
    <message><source>Copy Link Code</source><translation>Sao chép liên kết</translation></message>
    <message><source>Make a Copy</source><translation>Tạo bản sao</translation></message>
    <message><source>Turn off Directlink</source><translation>Tắt liên kết trực tiếp</translation></message>
    <message><source>Turn on Directlink</source><translation>Bật liên kết trực tiếp</translation></message>
    <message><source>Turn off Secure Storage</source><translation>Tắt lưu trữ bảo mật</translation></message>
    <message><source>Turn on Secure Storage</source><translation>Bật lưu trữ bảo mật</translation></message>
</context>
</TS>
