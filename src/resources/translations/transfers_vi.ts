<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Nothing was deleted: the history is locked by another program or cannot be written.</source><translation>Không xoá được gì: lịch sử đang bị một chương trình khác khoá hoặc không ghi được.</translation></message>
    <message><source>The history could not be read, so this list may be incomplete. It is read again the next time the list is shown.</source><translation>Không đọc được lịch sử nên danh sách này có thể chưa đầy đủ. Lịch sử sẽ được đọc lại vào lần tới danh sách được hiển thị.</translation></message>
    <message><source>Choose a folder to save the download in.</source><translation>Hãy chọn thư mục để lưu tệp tải xuống.</translation></message>
    <message><source>Files not started: %1</source><translation>Số tệp chưa được bắt đầu: %1</translation></message>
    <message><source>Cancel (Right arrow, then Space)</source><translation>Hủy (mũi tên phải, rồi phím cách)</translation></message>
    <message><source>The proxy server refused the connection to the storage host.</source><translation>Máy chủ proxy đã từ chối kết nối tới máy chủ lưu trữ.</translation></message>
    <message><source>The proxy server asks for a user name and password it was not given or did not take.</source><translation>Máy chủ proxy yêu cầu tên người dùng và mật khẩu chưa được cung cấp hoặc không được chấp nhận.</translation></message>
</context>
</TS>
