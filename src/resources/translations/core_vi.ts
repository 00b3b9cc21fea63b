<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Connection error</source><translation>Lỗi kết nối</translation></message>
    <message><source>Server error</source><translation>Lỗi máy chủ</translation></message>
    <message><source>Success</source><translation>Thành công</translation></message>
    <message><source>Language</source><translation>Ngôn ngữ</translation></message>
    <message><source>Vietnamese</source><translation>Tiếng Việt</translation></message>
    <message><source>English</source><translation>Tiếng Anh</translation></message>
    <message><source>Message</source><translation>Thông báo</translation></message>
    <message><source>OK</source><translation>OK</translation></message>
    <message><source>The request timed out.</source><translation>Yêu cầu đã hết thời gian chờ.</translation></message>
    <message><source>Could not connect to the server.</source><translation>Không thể kết nối tới máy chủ.</translation></message>
    <message><source>The network connection was lost.</source><translation>Kết nối mạng đã bị mất.</translation></message>
    <message><source>A server with the specified hostname could not be found.</source><translation>Không tìm thấy máy chủ với tên miền đã chỉ định.</translation></message>
    <message><source>A secure connection to the server could not be made.</source><translation>Không thể tạo kết nối an toàn tới máy chủ.</translation></message>
    <message><source>The proxy set for this connection cannot be used.</source><translation>Không dùng được proxy đã đặt cho kết nối này.</translation></message>
    <message><source>The server's reply could not be read.</source><translation>Không thể đọc phản hồi của máy chủ.</translation></message>
    <message><source>The server's reply is too large.</source><translation>Phản hồi của máy chủ quá lớn.</translation></message>
</context>
</TS>
