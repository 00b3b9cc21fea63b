<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>View</source><translation>Hiển thị</translation></message>
    <message><source>Toggle Sidebar</source><translation>Ẩn/hiện thanh bên</translation></message>
    <message><source>No web browser could be opened. Open this address yourself:</source><translation>Không mở được trình duyệt web. Hãy tự mở địa chỉ này:</translation></message>
    <message><source>Your session ended right after signing in by itself. Please sign in again.</source><translation>Phiên đăng nhập đã kết thúc ngay sau khi tự đăng nhập. Vui lòng đăng nhập lại.</translation></message>
</context>
</TS>
