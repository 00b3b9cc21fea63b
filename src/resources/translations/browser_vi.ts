<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Connection error</source><translation>Lỗi kết nối</translation></message>
    <message><source>Server error</source><translation>Lỗi máy chủ</translation></message>
    <message><source>Success</source><translation>Thành công</translation></message>
    <message><source>Name</source><translation>Tên</translation></message>
    <message><source>Size</source><translation>Kích thước</translation></message>
    <message><source>Update</source><translation>Cập nhật</translation></message>
    <message><source>Download Count</source><translation>Lượt tải</translation></message>
</context>
</TS>
